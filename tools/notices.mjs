// Third-party notices of the libraries that ship inside the interface, from their installed
// packages' licence files.
import { existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

function packageDir(root, name) {
  return join(root, 'node_modules', ...name.split('/'));
}

// The licence and any NOTICE file (whose attribution some licences require to be kept).
function licenceTexts(dir) {
  return readdirSync(dir)
    .filter((name) => /^(licen[cs]e|copying|notice)(\.(md|txt))?$/i.test(name))
    .sort()
    .map((name) => readFileSync(join(dir, name), 'utf8').trim());
}

// The shipped packages and, transitively, their own dependencies.
function shippedPackages(root) {
  const manifest = JSON.parse(readFileSync(join(root, 'package.json'), 'utf8'));
  const seen = new Map();
  const queue = Object.keys(manifest.dependencies ?? {});
  while (queue.length) {
    const name = queue.shift();
    if (seen.has(name)) continue;
    const dir = packageDir(root, name);
    if (!existsSync(join(dir, 'package.json'))) continue;
    const pkg = JSON.parse(readFileSync(join(dir, 'package.json'), 'utf8'));
    seen.set(name, { pkg, dir });
    queue.push(...Object.keys(pkg.dependencies ?? {}));
  }
  return [...seen.values()].sort((a, b) => a.pkg.name.localeCompare(b.pkg.name));
}

export function writeNotices(root, dist) {
  const sections = shippedPackages(root).map(({ pkg, dir }) => {
    const lines = [`${pkg.name} ${pkg.version}`, `License: ${pkg.license ?? 'see below'}`];
    if (pkg.homepage) lines.push(`Homepage: ${pkg.homepage}`);
    for (const text of licenceTexts(dir)) lines.push('', text);
    return lines.join('\n');
  });
  const body = `RI Duda: third-party notices\n\n${sections.join('\n\n' + '-'.repeat(72) + '\n\n')}\n`;
  writeFileSync(join(dist, 'third-party-notices.txt'), body);
  writeFileSync(join(dist, 'THIRD_PARTY_NOTICES.txt'), body);
}

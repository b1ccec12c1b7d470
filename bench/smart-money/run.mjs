// Building the home broadcast's smart-money items against the least any builder must do, in this
// process and run: 5,000 records (clues on several hundred coins, named and followed wallet
// actions), each clue graded exactly on its amounts and every record through buildSmartItems,
// against a plain map of the same records to {id, time} and one sort by time. A linear pass with a
// sort per category stays a small constant above that; a formatter built per call, dates parsed in
// a comparator or a quadratic de-duplication shows up as 10× and more.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { build } from 'vite';

const RECORDS = 5_000;
const root = resolve(import.meta.dirname, '../..');

// The kit as the interface bundles it (TypeScript compiled, nothing else changed).
async function loadKit() {
  const outDir = mkdtempSync(join(tmpdir(), 'qv-bench-smart-money-'));
  try {
    await build({
      configFile: false,
      logLevel: 'silent',
      root,
      build: {
        outDir,
        emptyOutDir: true,
        minify: false,
        target: 'es2022',
        lib: {
          entry: {
            grading: join(root, 'src/smart-money/kit/grading.ts'),
            items: join(root, 'src/smart-money/kit/smartItems.ts'),
          },
          formats: ['es'],
        },
      },
    });
    const grading = await import(pathToFileURL(join(outDir, 'grading.js')).href);
    const items = await import(pathToFileURL(join(outDir, 'items.js')).href);
    return { divergenceGrade: grading.divergenceGrade, buildSmartItems: items.buildSmartItems };
  } finally {
    rmSync(outDir, { recursive: true, force: true });
  }
}

function seeded(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = Math.imul(state ^ (state >>> 15), state | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Half clues, a quarter named actions, a quarter followed actions, all within the last hour; times
// as the service sends them (ISO texts), amounts as numbers and decimal texts.
function records(now, random) {
  const identity = { id: 1, name: 'Desk', status: 'confirmed', review_due_at: '2099-01-01T00:00:00Z' };
  const iso = () => new Date(now - Math.floor(random() * 3_500_000)).toISOString();
  const amount = () => Math.round(5_000 * Math.exp(random() * 6.9) * 100) / 100;
  const clues = [];
  const namedActions = [];
  const followedActions = [];
  for (let i = 0; i < RECORDS; i += 1) {
    const symbol = `C${Math.floor(random() * 600)}`;
    if (i % 2 === 0) {
      const long = amount();
      const short = amount();
      clues.push({
        id: `clue-${i}`,
        kind: i % 6 === 0 ? 'divergence' : i % 6 === 2 ? 'persistent' : 'together',
        symbol,
        direction: random() < 0.5 ? 'long' : 'short',
        window_min: 60,
        long_address_count: 3,
        short_address_count: 2,
        long_amount_usd: i % 4 === 0 ? String(long) : long,
        short_amount_usd: short,
        amount_usd: long + short,
        latest_at: iso(),
        title: `${symbol} 同向`,
        followed_count: i % 10,
      });
    } else {
      const action = {
        id: i,
        address: `0x${i.toString(16).padStart(40, '0')}`,
        platform: 'hyperliquid',
        symbol,
        side: random() < 0.5 ? 'long' : 'short',
        action: ['open', 'add', 'reduce', 'close'][i % 4],
        action_text: '加多',
        amount_usd: amount(),
        ended_at: iso(),
        identity,
        followed: i % 4 === 1,
      };
      (i % 4 === 1 ? followedActions : namedActions).push(action);
    }
  }
  return { clues, namedActions, followedActions, symbols: ['C1USDT', 'C2USDT', 'C3USDT'] };
}

const kit = await loadKit();
const now = Date.parse('2026-03-18T12:00:00Z');
const inputs = records(now, seeded(42));
const all = [...inputs.clues, ...inputs.namedActions, ...inputs.followedActions];

const ours = () => {
  let graded = 0;
  for (const clue of inputs.clues)
    if (kit.divergenceGrade(clue.long_amount_usd, clue.short_amount_usd)) graded += 1;
  return graded + kit.buildSmartItems(inputs, now).length;
};
const plain = () =>
  all
    .map((record) => ({ id: record.id, time: Date.parse(record.latest_at ?? record.ended_at) }))
    .sort((a, b) => b.time - a.time).length;

// Median time of one call in ms, rounds taken in turn so that a busier moment falls on both alike.
function race(contenders, rounds) {
  const times = Object.fromEntries(Object.keys(contenders).map((name) => [name, []]));
  let sink = 0;
  for (let round = 0; round < rounds; round += 1) {
    for (const [name, run] of Object.entries(contenders)) {
      const start = performance.now();
      sink += run();
      times[name].push(performance.now() - start);
    }
  }
  const median = (list) => list.sort((a, b) => a - b)[Math.floor(list.length / 2)];
  return {
    medians: Object.fromEntries(Object.entries(times).map(([name, list]) => [name, median(list)])),
    sink,
  };
}

race({ ours, plain }, 10);
const { medians } = race({ ours, plain }, 41);
console.log(`bench smart/feed-build: ratio ${(medians.ours / medians.plain).toFixed(2)} target <= 5`);
console.log(
  `  ${RECORDS} records: grading and items ${medians.ours.toFixed(3)} ms, map to {id, time} and sort ${medians.plain.toFixed(3)} ms`,
);

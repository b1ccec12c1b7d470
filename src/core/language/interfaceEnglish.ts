// The English dictionary, loaded on its own only when English is chosen. Each area of the interface
// keeps its rows in english/<area>.ts (default export: Chinese source text → English); all of them
// are merged here, with the supplement winning for equal keys.
const tables = import.meta.glob<Record<string, string>>('./english/*.ts', { eager: true, import: 'default' });

function merged(): Record<string, string> {
  const main: Record<string, string> = {};
  let supplement: Record<string, string> = {};
  for (const [path, table] of Object.entries(tables)) {
    if (path.endsWith('/supplement.ts')) supplement = table;
    else Object.assign(main, table);
  }
  return Object.assign(main, supplement);
}

export const english: Record<string, string> = merged();

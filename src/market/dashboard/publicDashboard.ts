// The public dashboard's composite values by top-level channel name ("news", "feeds", …), shared
// by the home and market screens. The channel poll fills the map; until it runs, every name
// answers nothing and the screens keep their own reads.
const composites = new Map<string, unknown>();

export function dashboardValue(name: string): unknown {
  return composites.get(name);
}

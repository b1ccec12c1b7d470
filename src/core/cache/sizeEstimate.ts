// A bounded estimate of a JSON value's size, used to keep every stored item and store within its
// budget. The walk is bounded too, so that a huge or cyclic value costs little before refusal.

export const MAX_ESTIMATE_NODES = 60_000;
const SCALAR_BYTES = 8;
const CONTAINER_BYTES = 32;

function isPlainObject(value: object): boolean {
  const prototype: unknown = Object.getPrototypeOf(value);
  return prototype === Object.prototype || prototype === null;
}

// The estimate of value, or undefined when it is not plain JSON data (cycle, function, class
// instance…), has more than 60,000 nodes or exceeds limit. Object members whose value is undefined
// are skipped, as JSON does.
export function measure(value: unknown, limit: number): number | undefined {
  let nodes = 0;
  let bytes = 0;
  const ancestors = new Set<object>();
  const walk = (node: unknown): boolean => {
    nodes += 1;
    if (nodes > MAX_ESTIMATE_NODES) return false;
    if (node === null || typeof node === 'boolean' || typeof node === 'number') {
      bytes += SCALAR_BYTES;
    } else if (typeof node === 'string') {
      bytes += 2 * node.length;
    } else if (typeof node === 'object') {
      if (ancestors.has(node)) return false;
      if (Array.isArray(node)) {
        bytes += CONTAINER_BYTES;
        ancestors.add(node);
        for (let i = 0; i < node.length; i += 1) if (!walk(node[i])) return false;
      } else {
        if (!isPlainObject(node)) return false;
        bytes += CONTAINER_BYTES;
        ancestors.add(node);
        for (const [key, member] of Object.entries(node)) {
          if (member === undefined) continue;
          bytes += 2 * key.length;
          if (!walk(member)) return false;
        }
      }
      ancestors.delete(node);
    } else {
      return false;
    }
    return bytes <= limit;
  };
  return walk(value) ? bytes : undefined;
}

function copyOf<T>(value: T): T {
  try {
    return structuredClone(value);
  } catch {
    return JSON.parse(JSON.stringify(value)) as T;
  }
}

// A detached copy of value with its size estimate, or undefined when it has none (see measure).
export function estimateSize<T>(value: T, limit: number): { data: T; bytes: number } | undefined {
  const bytes = measure(value, limit);
  if (bytes === undefined) return undefined;
  try {
    return { data: copyOf(value), bytes };
  } catch {
    return undefined;
  }
}

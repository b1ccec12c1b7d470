// A module kept out of the start-up code and loaded on first use. A failed load is not remembered,
// so that the next call tries again instead of failing for the rest of the page's life.
export function lazyChunk<T>(load: () => Promise<T>): () => Promise<T> {
  let loading: Promise<T> | null = null;
  return () =>
    (loading ??= load().catch((error: unknown) => {
      loading = null;
      throw error;
    }));
}

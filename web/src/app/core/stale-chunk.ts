export const CHUNK_RELOAD_KEY = 'brevant.chunkReloadAt';
export const CHUNK_RELOAD_WINDOW_MS = 10000;

const STALE_CHUNK =
  /dynamically imported module|Importing a module script failed|ChunkLoadError|Loading chunk/i;

/** A navigation failed because the code chunk it needs no longer exists (an update replaced it). */
export function isStaleChunkError(error: unknown): boolean {
  const text = error instanceof Error ? `${error.name} ${error.message}` : String(error ?? '');
  return STALE_CHUNK.test(text);
}

/** One automatic reload per ten seconds; a second failure inside that window stays on the error. */
export function mayReload(lastReloadAt: string | null, nowMs: number): boolean {
  const last = Number(lastReloadAt);
  return !lastReloadAt || !Number.isFinite(last) || nowMs - last >= CHUNK_RELOAD_WINDOW_MS;
}

/** The engine's own view of releases: the answer of GET /api/Update/status and its siblings. */
export interface EngineUpdateStatus {
  mode?: string;
  current?: string | null;
  currentSource?: string | null;
  platform?: string | null;
  latest?: { version?: string; release?: string; pubDate?: string | null; notes?: string | null } | null;
  checkedAt?: string | null;
  available?: boolean;
  comparable?: boolean;
  stale?: boolean;
  error?: string | null;
  download?: { url?: string; name?: string; size?: number | null; sha256?: string | null } | null;
  checkEnabled?: boolean;
  intervalHours?: number;
  manifestUrl?: string | null;
}

export const UPDATE_CACHE_KEY = 'brevant.updateCheck';
export const UPDATE_CACHE_MS = 1_800_000;

/** PascalCase keys to camelCase, at every depth. */
export function camelKeys(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(camelKeys);
  if (typeof value !== 'object' || value === null) return value;
  return Object.fromEntries(
    Object.entries(value).map(([key, inner]) => [
      key.charAt(0).toLowerCase() + key.slice(1),
      camelKeys(inner),
    ]),
  );
}

/** The cached answer when it is younger than the cache time. */
export function cachedStatus(stored: string | null, now: number): EngineUpdateStatus | null {
  if (!stored) return null;
  try {
    const entry = JSON.parse(stored) as { at?: unknown; status?: unknown };
    if (typeof entry.at !== 'number' || typeof entry.status !== 'object' || entry.status === null)
      return null;
    const age = now - entry.at;
    return age >= 0 && age < UPDATE_CACHE_MS ? (entry.status as EngineUpdateStatus) : null;
  } catch {
    return null;
  }
}

export function cacheEntry(status: EngineUpdateStatus, now: number): string {
  return JSON.stringify({ at: now, status });
}

import { tk } from '../../core/i18n/translate';
/** One rate row of the engine. */
export interface Rate {
  Id: number;
  MetaSymbol?: string | null;
  Symbol: string;
  C1?: string;
  C2?: string;
  Ratebid?: number | string | null;
  Rateask?: number | string | null;
  Lastupdate?: string | null;
  Typ?: number;
  Retired?: boolean;
}

/** Local-storage mirror of the favourite rate ids. */
export const RATES_FAVORITES_KEY = 'rates_favorite_ids';

function num(value: unknown): number | null {
  if (value === null || value === undefined || value === '') return null;
  const n = typeof value === 'number' ? value : Number(value);
  return Number.isFinite(n) ? n : null;
}

/** A rate with as many decimals as its size needs; "--" for none. */
export function formatRate(value: unknown): string {
  const n = num(value);
  if (n === null) return '--';
  if (n === 0) return '0.00';
  const abs = Math.abs(n);
  const [min, max] =
    abs >= 1000 ? [2, 2] : abs >= 100 ? [2, 3] : abs >= 1 ? [4, 5] : abs >= 0.001 ? [5, 6] : [6, 8];
  return n.toLocaleString('en-US', {
    minimumFractionDigits: min,
    maximumFractionDigits: max,
    useGrouping: false,
  });
}

export function spread(rate: Rate): number | null {
  const bid = num(rate.Ratebid);
  const ask = num(rate.Rateask);
  if (bid === null || ask === null) return null;
  return Math.max(0, ask - bid);
}

export function midPrice(rate: Rate): number | null {
  const bid = num(rate.Ratebid);
  const ask = num(rate.Rateask);
  if (bid !== null && ask !== null) return (bid + ask) / 2;
  return bid ?? ask;
}

/** Spread as a percentage of the mid price, to two decimals; null without a positive mid. */
export function spreadPercent(rate: Rate): number | null {
  const s = spread(rate);
  const mid = midPrice(rate);
  if (s === null || mid === null || mid <= 0) return null;
  return Math.round((s / mid) * 100 * 100) / 100;
}

export type AgeText = { key: string; params?: Record<string, unknown> } | { date: Date };

/** How old an update is: "just now", "{n}s ago" … "{n}d ago" below a week, else the date itself. */
export function rateAge(value: string | null | undefined, now: number): AgeText | null {
  if (!value) return null;
  const date = new Date(value);
  const time = date.getTime();
  if (!Number.isFinite(time) || time < 0) return null;
  const s = Math.floor((now - time) / 1000);
  if (s < 5) return { key: tk('just now') };
  if (s < 60) return { key: tk('{n}s ago'), params: { n: s } };
  if (s < 3600) return { key: tk('{n}m ago'), params: { n: Math.floor(s / 60) } };
  if (s < 86400) return { key: tk('{n}h ago'), params: { n: Math.floor(s / 3600) } };
  if (s < 7 * 86400) return { key: tk('{n}d ago'), params: { n: Math.floor(s / 86400) } };
  return { date };
}

export interface RateKpis {
  total: number;
  active: number;
  retired: number;
  byKind: Record<number, number>;
  averageSpreadPercent: number | null;
  tightest: { symbol: string; percent: number } | null;
  fresh: number;
  stale: number;
}

export function rateKpis(rates: readonly Rate[], now: number): RateKpis {
  const active = rates.filter((r) => !r.Retired);
  const byKind: Record<number, number> = {};
  for (const r of rates) byKind[r.Typ ?? 0] = (byKind[r.Typ ?? 0] ?? 0) + 1;
  const percents = active
    .map((r) => ({ symbol: r.Symbol, percent: spreadPercent(r) }))
    .filter((p): p is { symbol: string; percent: number } => p.percent !== null);
  const average = percents.length
    ? Math.round((percents.reduce((a, p) => a + p.percent, 0) / percents.length) * 100) / 100
    : null;
  const tightest = percents.reduce<{ symbol: string; percent: number } | null>(
    (best, p) => (best === null || p.percent < best.percent ? p : best),
    null,
  );
  const fresh = rates.filter((r) => {
    const t = r.Lastupdate ? Date.parse(r.Lastupdate) : NaN;
    return Number.isFinite(t) && now - t <= 86400000;
  }).length;
  return {
    total: rates.length,
    active: active.length,
    retired: rates.length - active.length,
    byKind,
    averageSpreadPercent: average,
    tightest,
    fresh,
    stale: rates.length - fresh,
  };
}

/** Favourite ids from the stored preference text (either a list or { ids: [...] }). */
export function favoriteIds(text: string | null | undefined): number[] {
  if (!text) return [];
  try {
    const parsed: unknown = JSON.parse(text);
    const list = Array.isArray(parsed)
      ? parsed
      : parsed && typeof parsed === 'object'
        ? ((parsed as Record<string, unknown>)['ids'] ?? (parsed as Record<string, unknown>)['favorites'])
        : null;
    return Array.isArray(list) ? list.map(Number).filter((n) => Number.isInteger(n)) : [];
  } catch {
    return [];
  }
}

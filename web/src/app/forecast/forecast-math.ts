import type { BacktestAnswer, Bar, PriceAnswer } from './forecast-api';

/** The timeframe buttons, in this order, when the engine offers them. */
export const TIMEFRAME_ORDER = ['M1', 'M5', 'M15', 'M30', 'H1', 'H4', 'D1', 'W1', 'MN1'] as const;

/** Minutes in one bar: M 1, H 60, D 1440, W 10080, MN 43200, times the timeframe's number. */
export function minutesPerBar(timeframe: string): number {
  const m = /^(MN|M|H|D|W)(\d+)$/.exec(timeframe.trim().toUpperCase());
  if (!m) return 0;
  const unit = { M: 1, H: 60, D: 1440, W: 10080, MN: 43200 }[m[1] as 'M' | 'H' | 'D' | 'W' | 'MN'];
  return unit * Number(m[2]);
}

/** "≈ 1d 6h", "≈ 1h 30m": days, hours and minutes when non-zero; minutes only without days. */
export function horizonHint(horizon: number, timeframe: string): string {
  const total = horizon * minutesPerBar(timeframe);
  if (!(total > 0)) return '';
  const days = Math.floor(total / 1440);
  const hours = Math.floor((total % 1440) / 60);
  const minutes = Math.round(total % 60);
  const parts: string[] = [];
  if (days) parts.push(`${days}d`);
  if (hours) parts.push(`${hours}h`);
  if (minutes && !days) parts.push(`${minutes}m`);
  return parts.length ? `≈ ${parts.join(' ')}` : '';
}

/** max(1, rounded value), or the fallback when the text is not a number. */
export function normaliseCount(value: unknown, fallback: number): number {
  const n = typeof value === 'number' ? value : value === '' || value === null ? NaN : Number(value);
  return Number.isFinite(n) ? Math.max(1, Math.round(n)) : fallback;
}

/** max(50, rounded value) when above 0; otherwise no lookback. */
export function normaliseLookback(value: unknown): number | undefined {
  const n = typeof value === 'number' ? value : Number(value);
  return Number.isFinite(n) && n > 0 ? Math.max(50, Math.round(n)) : undefined;
}

function scalar(text: string): unknown {
  const lower = text.toLowerCase();
  if (lower === 'true') return true;
  if (lower === 'false') return false;
  const n = Number(text);
  return text.trim() !== '' && Number.isFinite(n) ? n : text;
}

/** Turns what the user typed into the value sent for a parameter of the given type. */
export function parseParamText(text: string, type: string): unknown {
  const trimmed = text.trim();
  if (trimmed.startsWith('[') || trimmed.startsWith('{')) {
    try {
      return JSON.parse(trimmed);
    } catch {
      /* not JSON: read it as the type says */
    }
  }
  const t = type.toLowerCase();
  const isList = t.includes('list') || t.includes('tuple');
  const namesElement = /\b(int|float|str)\b/.test(t);
  if (isList && (trimmed.includes(',') || !namesElement)) {
    const inner = trimmed.replace(/^[[(]/, '').replace(/[\])]$/, '');
    return inner
      .split(',')
      .map((s) => s.trim())
      .filter((s) => s !== '')
      .map(scalar);
  }
  if (t === 'str' || t === 'str|null') return text;
  return scalar(trimmed);
}

/** The typed parameters of a request; blank texts are left out. */
export function buildParams(
  texts: Record<string, string>,
  types: Record<string, string>,
): Record<string, unknown> | undefined {
  const out: Record<string, unknown> = {};
  for (const [name, text] of Object.entries(texts)) {
    if (!text || !text.trim()) continue;
    out[name] = parseParamText(text, types[name] ?? '');
  }
  return Object.keys(out).length ? out : undefined;
}

/** Decimals of every price on the screen: 2 from 1000, 3 from 10, else 5. */
export function priceDigits(price: number): number {
  return price >= 1000 ? 2 : price >= 10 ? 3 : 5;
}

export interface RunSummary {
  start: number | null;
  end: number;
  changePct: number;
  lower: number | null;
  upper: number | null;
  ciWidthPct: number | null;
  rewardRisk: number | null;
  min: number;
  max: number;
  points: number;
}

function lastFinite(values: readonly number[] | undefined): number | null {
  if (!values) return null;
  for (let i = values.length - 1; i >= 0; i--) if (Number.isFinite(values[i])) return values[i];
  return null;
}

/** The figures shown for a price run; null when the answer holds no forecast. */
export function summariseRun(answer: PriceAnswer, bars: readonly Bar[]): RunSummary | null {
  const f = answer.forecast_price ?? [];
  if (!f.length) return null;
  let start: number | null = null;
  for (const b of bars) if (b.time <= answer.last_epoch) start = b.close;
  const end = f[f.length - 1];
  const base = start ?? f[0];
  const lower = lastFinite(answer.lower_price);
  const upper = lastFinite(answer.upper_price);
  let rewardRisk: number | null = null;
  if (start !== null && lower !== null && upper !== null && end !== start) {
    const adverse =
      end > start
        ? start - Math.min(...answer.lower_price.filter(Number.isFinite))
        : Math.max(...answer.upper_price.filter(Number.isFinite)) - start;
    if (adverse > 0) rewardRisk = Math.abs(end - start) / adverse;
  }
  return {
    start,
    end,
    changePct: ((end - base) / base) * 100,
    lower,
    upper,
    ciWidthPct: lower !== null && upper !== null ? ((upper - lower) / end) * 100 : null,
    rewardRisk,
    min: Math.min(...f),
    max: Math.max(...f),
    points: f.length,
  };
}

export interface BacktestRow {
  method: string;
  rmse?: number;
  mae?: number;
  directionAccuracy?: number;
  winRate?: number;
  avgTradeReturn?: number;
  error?: string;
  paths: { anchor: number; times: number[]; values: number[] }[];
}

/** Rows from a backtest answer, smallest RMSE first, rows without RMSE last. */
export function backtestRows(answer: BacktestAnswer): BacktestRow[] {
  const rows = Object.entries(answer.results ?? {}).map(([method, r]): BacktestRow => {
    const failed = !r.success;
    return {
      method,
      rmse: r.avg_rmse,
      mae: r.avg_mae,
      directionAccuracy: r.avg_directional_accuracy,
      winRate: r.win_rate,
      avgTradeReturn: r.avg_trade_return,
      error: failed ? (r.details.find((d) => d.error)?.error ?? 'Failed') : undefined,
      paths: r.details
        .filter((d) => d.success && d.forecast && Number.isFinite(d.anchor_epoch))
        .map((d) => ({ anchor: d.anchor_epoch, times: d.forecast_epoch ?? [], values: d.forecast! })),
    };
  });
  rows.sort((a, b) => (a.rmse ?? Infinity) - (b.rmse ?? Infinity));
  // Paths without their own times sit one bar step apart after their anchor.
  const anchors = rows[0]?.paths.map((p) => p.anchor) ?? [];
  const step = anchors.length >= 2 ? Math.abs(anchors[1] - anchors[0]) / (answer.spacing || 1) : 3600;
  for (const row of rows)
    for (const p of row.paths) p.times = p.values.map((_, k) => p.times[k] ?? p.anchor + (k + 1) * step);
  return rows;
}

/** Colours of backtest paths by the method's row. */
export const PATH_COLOURS = ['#60a5fa', '#22c55e', '#f59e0b', '#ef4444', '#a78bfa', '#ec4899'];

/** Pivot lines: resistances orange, supports blue, the pivot itself yellow. */
export function pivotColour(level: string): string {
  return level.startsWith('R') ? '#f97316' : level.startsWith('S') ? '#38bdf8' : '#facc15';
}

/**
 * Splits a bar file into line-aligned pieces of at most `maxBytes` (UTF-8), each starting with
 * the header line, so a large file goes to the engine in requests it accepts.
 */
export function splitBarFile(text: string, maxBytes: number): string[] {
  const lines = text.replace(/^\uFEFF/, '').split(/\r?\n/);
  while (lines.length && !lines[0].trim()) lines.shift();
  const header = lines.shift() ?? '';
  const encoder = new TextEncoder();
  const headerBytes = encoder.encode(header).length + 1;
  const pieces: string[] = [];
  let current: string[] = [];
  let size = headerBytes;
  for (const line of lines) {
    if (!line.trim()) continue;
    const bytes = encoder.encode(line).length + 1;
    if (current.length && size + bytes > maxBytes) {
      pieces.push([header, ...current].join('\n'));
      current = [];
      size = headerBytes;
    }
    current.push(line);
    size += bytes;
  }
  if (current.length) pieces.push([header, ...current].join('\n'));
  return pieces;
}

/** UTC "YYYY-MM-DD HH:MM:SS" of a bar time, as the engine reads anchors. */
export function utcStamp(seconds: number): string {
  return new Date(seconds * 1000).toISOString().slice(0, 19).replace('T', ' ');
}

/** The line of denoised closes over the candles; empty when the history carries none. */
export function denoisedPoints(bars: readonly Bar[]): { time: number; value: number }[] {
  const points: { time: number; value: number }[] = [];
  for (const b of bars)
    if (typeof b.close_dn === 'number' && Number.isFinite(b.close_dn))
      points.push({ time: b.time, value: b.close_dn });
  return points;
}

/** Favourites first, then the others, each group in catalogue order. */
export function favouritesFirst<T extends { method: string }>(
  methods: readonly T[],
  favourites: readonly string[],
): T[] {
  const fav = new Set(favourites);
  return [...methods.filter((m) => fav.has(m.method)), ...methods.filter((m) => !fav.has(m.method))];
}

/** Favourites of a new user in each catalogue. */
export const DEFAULT_FAVOURITES: Record<'price' | 'volatility', readonly string[]> = {
  price: ['hmm_mc', 'sf_autoarima', 'analog', 'chronos2', 'ensemble'],
  volatility: ['ewma', 'yang_zhang', 'gjr_garch_t', 'har_rv'],
};

/**
 * The favourites to start from: the stored list when there is one (a JSON list of names),
 * else the defaults the catalogue actually offers.
 */
export function startingFavourites(
  stored: string | null,
  defaults: readonly string[],
  offered: readonly string[],
): string[] {
  if (stored !== null) {
    try {
      const list: unknown = JSON.parse(stored);
      if (Array.isArray(list)) return list.filter((n): n is string => typeof n === 'string');
    } catch {
      /* unreadable: fall back to the defaults */
    }
  }
  const names = new Set(offered);
  return defaults.filter((n) => names.has(n));
}

export const PANEL_WIDTH = { min: 320, max: 1000, initial: 420 } as const;

/** The stored panel width when it is a width between the bounds, else the initial one. */
export function storedPanelWidth(text: string | null): number {
  const n = Number(text);
  return text !== null && text.trim() !== '' && n >= PANEL_WIDTH.min && n <= PANEL_WIDTH.max
    ? Math.round(n)
    : PANEL_WIDTH.initial;
}

/** A width held between the bounds and to at most the parent's width less room for the chart. */
export function clampPanelWidth(width: number, parentWidth: number): number {
  const upper = Math.max(PANEL_WIDTH.min, Math.min(PANEL_WIDTH.max, parentWidth - PANEL_WIDTH.min));
  return Math.round(Math.min(upper, Math.max(PANEL_WIDTH.min, width)));
}

/** A parameter's default as shown: its `default`, else the "(default: …)" at the end of its description. */
export function paramDefault(p: { default?: unknown; description?: string }): string {
  if (p.default !== undefined && p.default !== null && String(p.default) !== '') return String(p.default);
  const m = /\(default:\s*([^)]*)\)\s*$/.exec(p.description ?? '');
  return m ? m[1].trim() : '';
}

/** Typed parameters per method for a backtest: only the methods with any. */
export function paramsPerMethod(
  methods: readonly string[],
  textsOf: (method: string) => Record<string, string>,
  typesOf: (method: string) => Record<string, string>,
): Record<string, Record<string, unknown>> | undefined {
  const out: Record<string, Record<string, unknown>> = {};
  for (const m of methods) {
    const params = buildParams(textsOf(m), typesOf(m));
    if (params) out[m] = params;
  }
  return Object.keys(out).length ? out : undefined;
}

export interface VolatilitySummary {
  annualPct: number;
  horizonSigmaPct: number | null;
  barSigmaPct: number | null;
  /** One standard deviation over the horizon, in price; with the range it spans. */
  expectedMove: number | null;
  rangeLow: number | null;
  rangeHigh: number | null;
}

/** The volatility tab's figures; the reference is the close at the anchor, else the last close. */
export function summariseVolatility(
  answer: {
    annualized_vol?: number;
    sigma_annual_return?: number;
    horizon_sigma_return?: number;
    sigma_bar_return?: number;
  },
  bars: readonly Bar[],
  anchor: number | null,
): VolatilitySummary {
  const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
  const annual = finite(answer.annualized_vol)
    ? answer.annualized_vol
    : finite(answer.sigma_annual_return)
      ? answer.sigma_annual_return
      : 0;
  const sigma = finite(answer.horizon_sigma_return) ? answer.horizon_sigma_return : null;
  const reference =
    anchor !== null ? (bars.find((b) => b.time === anchor)?.close ?? null) : (bars.at(-1)?.close ?? null);
  const withRef = sigma !== null && reference !== null;
  return {
    annualPct: annual * 100,
    horizonSigmaPct: sigma !== null ? sigma * 100 : null,
    barSigmaPct: finite(answer.sigma_bar_return) ? answer.sigma_bar_return * 100 : null,
    expectedMove: withRef ? reference * sigma : null,
    rangeLow: withRef ? reference * (1 - sigma) : null,
    rangeHigh: withRef ? reference * (1 + sigma) : null,
  };
}

/** How many compared runs rise and how many fall. */
export function runDirections(runs: readonly { summary: { changePct: number } }[]): {
  up: number;
  down: number;
} {
  return {
    up: runs.filter((r) => r.summary.changePct > 0).length,
    down: runs.filter((r) => r.summary.changePct < 0).length,
  };
}

import { tk } from '../core/i18n/translate';
import { MarketScan, MarketScanOptions, MarketScanRow } from './market-scan-api';

/** The only exchange whose market data the engine scans. */
export const SCAN_SOURCE = 'Kucoin';
/** Browser storage of the user's option overrides. */
export const OVERRIDES_KEY = 'portfolio.marketScan.options';
export const POLL_MS = 5000;

/** What the phases of the market scan mean. */
export const PHASES: readonly { phase: string; text: string }[] = [
  { phase: 'A', text: tk('Accumulation: tight range, rising volume, buying pressure') },
  { phase: 'B', text: tk('Ignition: volume spike and range breakout, early in the move') },
  { phase: 'C', text: tk('Late / distribution: already pumped — avoid chasing') },
  { phase: '–', text: tk('Not in play') },
];

export interface OptionField {
  key: keyof MarketScanOptions;
  label: string;
  hint: string;
}

export const OPTION_FIELDS: readonly OptionField[] = [
  {
    key: 'UniverseSize',
    label: tk('Coins'),
    hint: tk(
      'Coins scanned and listed in the table. Each coin costs 4 exchange requests (30 coins ≈ 123 requests, 60 ≈ 243 and a few minutes).',
    ),
  },
  {
    key: 'TrendingSlots',
    label: tk('Trending slots'),
    hint: tk('Slots reserved for CoinGecko trending coins listed on the exchange'),
  },
  {
    key: 'AiMaxCoins',
    label: tk('AI coins'),
    hint: tk('Most phase A/B coins the AI comments on (0 = market background only)'),
  },
  {
    key: 'AiMinScore',
    label: tk('AI min score'),
    hint: tk('Lowest score a coin needs to be sent to the AI'),
  },
  {
    key: 'TelegramMinScore',
    label: tk('Telegram min score'),
    hint: tk('Lowest score listed in the Telegram summary (when MarketScan:TelegramEnabled)'),
  },
];

type Limits = Pick<MarketScan, 'UniverseSizeMin' | 'UniverseSizeMax' | 'AiMaxCoinsMax'>;

/** The bounds of one option; the trending slots never exceed the coins scanned. */
export function optionBounds(key: keyof MarketScanOptions, limits: Limits, options: MarketScanOptions) {
  switch (key) {
    case 'UniverseSize':
      return { min: limits.UniverseSizeMin ?? 5, max: limits.UniverseSizeMax ?? 60 };
    case 'TrendingSlots':
      return { min: 0, max: options.UniverseSize };
    case 'AiMaxCoins':
      return { min: 0, max: limits.AiMaxCoinsMax ?? 20 };
    default:
      return { min: 0, max: 100 };
  }
}

/** A typed value as a whole number within bounds; the fallback for anything not a number. */
export function clampOption(value: unknown, bounds: { min: number; max: number }, fallback: number): number {
  const n =
    typeof value === 'number' ? value : typeof value === 'string' && value.trim() ? Number(value) : NaN;
  if (!Number.isFinite(n)) return fallback;
  return Math.min(bounds.max, Math.max(bounds.min, Math.round(n)));
}

/** The stored overrides: known options with numeric values only. */
export function readOverrides(stored: string | null): Partial<MarketScanOptions> {
  if (!stored) return {};
  let parsed: unknown;
  try {
    parsed = JSON.parse(stored);
  } catch {
    return {};
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return {};
  const out: Partial<MarketScanOptions> = {};
  for (const f of OPTION_FIELDS) {
    const v = (parsed as Record<string, unknown>)[f.key];
    if (typeof v === 'number' && Number.isFinite(v)) out[f.key] = v;
  }
  return out;
}

/** The engine's defaults with the user's overrides, each kept within its bounds. */
export function mergeOptions(scan: MarketScan, overrides: Partial<MarketScanOptions>): MarketScanOptions {
  const out = { ...scan.Defaults };
  for (const f of OPTION_FIELDS) {
    const wanted = overrides[f.key] ?? scan.Defaults[f.key];
    out[f.key] = clampOption(wanted, optionBounds(f.key, scan, out), scan.Defaults[f.key]);
  }
  return out;
}

/** What to show for the answer to "Scan now", and whether to start polling. */
export function runOutcome(reply: { Queued: boolean; Running: boolean; Message: string }): {
  kind: 'success' | 'info' | 'warning';
  text: string;
  translate: boolean;
  poll: boolean;
} {
  if (reply.Queued) return { kind: 'success', text: tk('Market scan queued'), translate: true, poll: true };
  if (reply.Running)
    return { kind: 'info', text: tk('A market scan is already running'), translate: true, poll: true };
  return reply.Message
    ? { kind: 'warning', text: reply.Message, translate: false, poll: false }
    : { kind: 'warning', text: tk('Market scan could not be queued'), translate: true, poll: false };
}

/** Follows the polls after a run: done on a new finish time or the third "not running". */
export class PollTracker {
  private notRunning = 0;
  constructor(private readonly finishedBefore: string | null) {}

  /** Whether polling should stop after this answer, and whether it brought a new result. */
  next(scan: Pick<MarketScan, 'Running' | 'FinishedAt'>): { stop: boolean; fresh: boolean } {
    if ((scan.FinishedAt ?? null) !== this.finishedBefore) return { stop: true, fresh: true };
    if (!scan.Running && ++this.notRunning >= 3) return { stop: true, fresh: false };
    return { stop: false, fresh: false };
  }
}

/** A fraction as a signed percentage; "n/a" when not known. */
export function signedPercent(fraction: number | null | undefined, decimals: number): string {
  if (fraction === null || fraction === undefined || !Number.isFinite(fraction)) return 'n/a';
  const v = fraction * 100;
  const text = Math.abs(v).toFixed(decimals);
  const zero = Number(text) === 0;
  return `${zero ? '' : v < 0 ? '-' : '+'}${text}%`;
}

export function fixed(value: number | null | undefined, decimals: number): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return 'n/a';
  return value.toFixed(decimals);
}

/** The open-interest cell: its change over a day, else its ratio to the day's volume. */
export function oiText(row: Pick<MarketScanRow, 'oiChange24h' | 'oiVol'>): string {
  if (row.oiChange24h !== null && row.oiChange24h !== undefined && Number.isFinite(row.oiChange24h))
    return signedPercent(row.oiChange24h, 1);
  if (row.oiVol !== null && row.oiVol !== undefined && Number.isFinite(row.oiVol))
    return `OI/Vol ${row.oiVol.toFixed(2)}`;
  return 'n/a';
}

export function phaseColor(phase: string | null): string {
  return phase === 'A' ? '#198754' : phase === 'B' ? '#0d6efd' : phase === 'C' ? '#e67e22' : '#6c757d';
}

export type SortKey = 'symbol' | 'phase' | 'score' | 'change24h' | 'change7d' | 'volRatio' | 'squeezePct';

/** Rows sorted by one column; unknown values last either way, ties by score. */
export function sortRows(rows: readonly MarketScanRow[], key: SortKey, descending: boolean): MarketScanRow[] {
  const value = (r: MarketScanRow): string | number | null =>
    key === 'symbol' ? r.symbol : key === 'phase' ? (r.phase ?? null) : (r[key] ?? null);
  return [...rows].sort((a, b) => {
    const va = value(a);
    const vb = value(b);
    if (va === null || vb === null) return va === vb ? b.score - a.score : va === null ? 1 : -1;
    const order = va < vb ? -1 : va > vb ? 1 : 0;
    return (descending ? -order : order) || b.score - a.score;
  });
}

export function fearGreedLabel(index: number): string {
  if (index >= 80) return 'Extreme Greed';
  if (index >= 60) return 'Greed';
  if (index >= 40) return 'Neutral';
  if (index >= 20) return 'Fear';
  return 'Extreme Fear';
}

/** The scan as plain text for pasting into an AI chat. */
export function copyForAiText(
  scan: MarketScan,
  fearGreed: number | null,
  localTime: (iso: string) => string,
): string {
  const lines = [
    `BREVANT "IN THE GAME" MARKET SCAN (${scan.Source})`,
    `Scanned: ${scan.FinishedAt ? localTime(scan.FinishedAt) : 'n/a'} · status ${scan.Status}`,
    `Crypto Fear & Greed: ${fearGreed === null ? 'n/a' : `${fearGreed} (${fearGreedLabel(fearGreed)})`}`,
    'Phases: A = accumulation, B = ignition, C = late/distribution, - = not in play. HELD = coin already in my portfolio.',
    `Market background${scan.AiModel ? ` (${scan.AiModel})` : ''}: ${scan.AiBackground || 'n/a'}`,
    '',
    'Symbol | Held | Phase | Score | Price | 24h | 7d | Vol ratio | Squeeze pct | OI | Funding 8h | Book bid/ask | Trending | Signals | AI comment',
    '-'.repeat(120),
  ];
  const rows = [...scan.Rows].sort((a, b) => b.score - a.score);
  for (const r of rows)
    lines.push(
      [
        r.symbol,
        r.held ? 'HELD' : '',
        r.phase ?? '-',
        String(r.score),
        r.price ?? 'n/a',
        signedPercent(r.change24h, 1),
        signedPercent(r.change7d, 1),
        fixed(r.volRatio, 2),
        fixed(r.squeezePct, 0),
        oiText(r),
        signedPercent(r.funding, 3),
        fixed(r.bookImbalance, 2),
        r.trending ? 'yes' : '',
        r.signals.length ? r.signals.join(', ') : 'n/a',
        r.aiComment || 'n/a',
      ].join(' | '),
    );
  return lines.join('\n') + '\n';
}

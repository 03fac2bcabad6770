import { tk } from '../core/i18n/translate';
import { mapExchangeSymbol, signalText } from '../trading/trading-rules';
import { BalanceHolding, BalanceStatistics, ByProvider, ExchangeHealth, ExchangeRow } from './crypto-api';

/** The route's view of the exchange accounts. */
export type CryptoMode = 'all' | 'spot' | 'futures';

export const STABLECOINS: readonly string[] = [
  'USDT',
  'USDC',
  'USDD',
  'DAI',
  'TUSD',
  'BUSD',
  'FDUSD',
  'PYUSD',
  'USDE',
  'USD1',
  'USDG',
];

const PENDING_ROLES: readonly string[] = [
  'PendingLimit',
  'PendingLimitStop',
  'PendingStop',
  'PendingStopMarket',
];

export const OFFLINE_TEXT = tk('Crypto exchange is offline — page is read-only');

export function modeFromPath(path: string): CryptoMode {
  if (path.endsWith('/spot') || path === 'crypto/spot') return 'spot';
  if (path.endsWith('/futures') || path === 'crypto/futures') return 'futures';
  return 'all';
}

export function isOnline(health: ExchangeHealth | null | undefined): boolean {
  const status = health?.status ?? health?.Status;
  return typeof status === 'string' && status.toLowerCase() === 'online';
}

export function isStablecoin(asset: string): boolean {
  return STABLECOINS.includes(asset.toUpperCase());
}

/** A futures contract: one part, no "-" or "/", ending in "M" (XBTUSDTM). */
function looksLikeContract(symbol: string): boolean {
  return !symbol.includes('-') && !symbol.includes('/') && symbol.endsWith('M');
}

/** Rows of every provider, each with its provider, kept by the mode's rule. */
export function rowsForMode(byProvider: ByProvider<ExchangeRow[]>, mode: CryptoMode): ExchangeRow[] {
  const rows = Object.entries(byProvider ?? {}).flatMap(([provider, list]) =>
    (Array.isArray(list) ? list : []).map((row) => ({ ...row, Provider: provider })),
  );
  if (mode === 'spot') return rows.filter((r) => !looksLikeContract(r.Symbol ?? ''));
  if (mode === 'futures') return rows.filter((r) => !(r.Symbol ?? '').includes('-'));
  return rows;
}

export function isFuturesHolding(symbol: string): boolean {
  const s = symbol.toLowerCase();
  return s.endsWith('-futures') || s.endsWith('-perp');
}

export function holdingsForMode(holdings: BalanceHolding[], mode: CryptoMode): BalanceHolding[] {
  if (mode === 'futures') return holdings.filter((h) => isFuturesHolding(h.Symbol));
  if (mode === 'spot') return holdings.filter((h) => !isFuturesHolding(h.Symbol));
  return holdings;
}

/** Exact sum of decimal texts ("1.5" + "2.25" = "3.75"); unreadable parts count as zero. */
export function addDecimals(...values: (string | null | undefined)[]): string {
  const parsed = values
    .map((v) => /^\s*([+-]?)(\d*)(?:\.(\d*))?\s*$/.exec(v ?? ''))
    .filter((m) => !!m && (m[2] || m[3]));
  const scale = Math.max(0, ...parsed.map((m) => (m![3] ?? '').length));
  let sum = 0n;
  for (const m of parsed) {
    const digits = (m![2] || '0') + (m![3] ?? '').padEnd(scale, '0');
    sum += (m![1] === '-' ? -1n : 1n) * BigInt(digits);
  }
  const negative = sum < 0n;
  const text = (negative ? -sum : sum).toString().padStart(scale + 1, '0');
  const whole = text.slice(0, text.length - scale);
  const frac = scale ? `.${text.slice(text.length - scale)}` : '';
  return `${negative ? '-' : ''}${whole}${frac}`;
}

/** The balance table's line for one provider. */
export interface BalanceLine {
  provider: string;
  stable: string;
  stablePercent: string;
  bitcoin: string;
  bitcoinPercent: string;
  altcoins: string;
  altcoinsPercent: string;
  totalRisk: string;
  total: string;
  todayGain: string;
}

export function balanceLines(byProvider: ByProvider<BalanceStatistics>): BalanceLine[] {
  return Object.entries(byProvider ?? {}).map(([provider, s]) => ({
    provider,
    stable: s.BalanceStable,
    stablePercent: s.BalanceStablePercent,
    bitcoin: s.BalanceBitcoin,
    bitcoinPercent: s.BalanceBitcoinPercent,
    altcoins: s.BalanceAltcoins,
    altcoinsPercent: s.BalanceAltcoinsPercent,
    totalRisk: addDecimals(s.BalanceBitcoin, s.BalanceAltcoins),
    total: s.TodayBalanceReal,
    todayGain: s.TodayGainReal,
  }));
}

function isZeroText(text: string): boolean {
  return !/[1-9]/.test(text);
}

/** Decimal text cut to at most 12 decimals (never more than is held). */
export function to12Decimals(text: string): string {
  const [whole, frac = ''] = text.trim().split('.');
  const cut = frac.slice(0, 12).replace(/0+$/, '');
  return cut ? `${whole}.${cut}` : whole;
}

function negated(text: string): string {
  const t = text.trim();
  return t.startsWith('-') ? t.slice(1) : `-${t.replace(/^\+/, '')}`;
}

/** A spot holding the reduce buttons sell from, rather than a futures position. */
export function isSpotHolding(row: ExchangeRow, mode: CryptoMode): boolean {
  const symbol = row.Symbol ?? '';
  if (mode === 'futures' || symbol.includes('-') || isStablecoin(symbol)) return false;
  if (row.Kind) return row.Kind === 'spot' && Number(row.Lots ?? '0') > 0;
  return !looksLikeContract(symbol) && Number(row.Lots ?? '0') > 0;
}

export function hasReduceActions(row: ExchangeRow, mode: CryptoMode): boolean {
  if (row.Role !== 'RegularTrail') return false;
  // A stablecoin holding is what the others are sold into.
  return !(isStablecoin(row.Symbol ?? '') && !looksLikeContract(row.Symbol ?? '')) || mode === 'futures';
}

export function hasCloseAction(row: ExchangeRow): boolean {
  return PENDING_ROLES.includes(row.Role ?? '');
}

/** What a row action sends, or the sentence (a key) that stops it first. */
export type ActionPlan =
  | { call: 'reduce'; params: Record<string, string> }
  | { call: 'reduceSpot'; params: Record<string, string> }
  | { call: 'close'; orderId: string }
  | { error: string; params?: Record<string, string> };

export function reducePlan(row: ExchangeRow | null | undefined, parts: number, mode: CryptoMode): ActionPlan {
  if (!row || typeof row !== 'object') return { error: tk('Invalid position data') };
  const symbol = (row.Symbol ?? '').trim();
  if (!symbol) return { error: tk('Symbol is missing') };
  if (isSpotHolding(row, mode)) {
    const quantity = to12Decimals(row.Lots ?? '0');
    if (isZeroText(quantity)) return { error: tk('Position quantity is zero') };
    return { call: 'reduceSpot', params: { asset: symbol, currentQuantity: quantity, parts: String(parts) } };
  }
  if (row.Role !== 'RegularTrail')
    return { error: tk('Unknown position type: {type}'), params: { type: row.Role ?? '' } };
  const lots = row.Lots ?? '0';
  const quantity = row.Value?.trim() ? row.Value.trim() : row.Type === 0 ? lots : negated(lots);
  if (isZeroText(quantity)) return { error: tk('Position quantity is zero') };
  return {
    call: 'reduce',
    params: {
      symbol,
      currentQuantity: quantity,
      isCrossMargin: String(row.IsCrossMargin ?? true),
      leverage: row.Leverage?.trim() ? row.Leverage.trim() : '1',
      parts: String(parts),
    },
  };
}

export function closePlan(row: ExchangeRow | null | undefined): ActionPlan {
  if (!row || typeof row !== 'object') return { error: tk('Invalid position data') };
  if (!hasCloseAction(row))
    return { error: tk('Unknown position type: {type}'), params: { type: row.Role ?? '' } };
  const orderId = (row.Comment ?? '').trim();
  if (!orderId) return { error: tk('Order ID is missing') };
  return { call: 'close', orderId };
}

/** The forecast screen's query for a row's symbol. */
export function forecastQuery(symbol: string, mode: CryptoMode): Record<string, string> {
  const futures = mode === 'futures' || (mode !== 'spot' && symbol.endsWith('M'));
  return futures ? { symbol, futures: 'true' } : { symbol, spot: 'true' };
}

export const ORDER_TYPE_LABELS: Readonly<Record<string, string>> = {
  BUY: tk('Buy'),
  SELL: tk('Sell'),
  BUY_LIMIT: tk('Buy Limit'),
  SELL_LIMIT: tk('Sell Limit'),
  BUY_STOP: tk('Buy Stop'),
  SELL_STOP: tk('Sell Stop'),
  BUY_STOP_LIMIT: tk('Buy Stop Limit'),
  SELL_STOP_LIMIT: tk('Sell Stop Limit'),
};

/** The signal-check text of an exchange row, under the symbol name the check knows. Prices and
 * sizes keep all their digits: coins trade far below the four decimals of terminal amounts. */
export function cryptoSignalText(row: ExchangeRow, now: Date): string {
  const exact = (text: string | undefined): number => {
    const n = Number(text ?? '');
    return text && Number.isFinite(n) ? n : 0;
  };
  const price = row.Openprice || row.StopLimitPrice;
  const signal = JSON.parse(
    signalText(
      { Symbol: mapExchangeSymbol(row.Symbol ?? ''), Type: row.Type ?? 0, OpenPrice: null, Lots: null },
      now,
    ),
  ) as Record<string, unknown>;
  signal['e'] = exact(price);
  signal['v'] = exact(row.Lots);
  return JSON.stringify(signal);
}

/** Master rows of the portfolio (one per coin) and the figures of the page, as pure functions. */
import { divideHalfEven, toUnits, unitsToText } from '../spending/spending-money';
import { PortfolioCoin, PriceDifference } from './portfolio-types';

/** Volumes are counted exactly in hundred-millionths. */
const VOLUME_DECIMALS = 8;

export interface MasterRow {
  MetaSymbolName: string;
  MetaSymbolTyp: number;
  MetaSymbolC1: string;
  AiComment: string;
  /** Sum of the coins' values, in ten-thousandths of a dollar. */
  TotalValue: bigint;
  /** Sum of the volumes, in hundred-millionths. */
  TotalVolume: bigint;
  TotalPercent: number;
  TotalTargetPercent: number;
  Drift: number;
  AvgPrice: number | null;
  AvgPriceDifference: number | null;
  /** Sum of the known value differences in ten-thousandths of a dollar; null when none is known. */
  TotalValueDifference: bigint | null;
  Score: number | null;
  ZScoreAlter: number | null;
  BaseScoreSymbol: string;
  AlterScoreSymbol: string;
  Details: PortfolioCoin[];
}

/** Decimal text as an integer of `decimals` places, rounded half to even; null when not a number. */
export function scaled(text: string | null | undefined, decimals: number): bigint | null {
  if (text === null || text === undefined) return null;
  const match = /^([+-]?)(\d*)(?:\.(\d*))?$/.exec(text.trim());
  if (!match || (!match[2] && !match[3])) return null;
  const fraction = match[3] ?? '';
  const n = BigInt((match[2] || '0') + fraction) * (match[1] === '-' ? -1n : 1n);
  return fraction.length <= decimals
    ? n * 10n ** BigInt(decimals - fraction.length)
    : divideHalfEven(n, 10n ** BigInt(fraction.length - decimals));
}

/** A coin's value: volume × price when both are known, else the value the engine gave. */
export function coinValue(coin: PortfolioCoin): bigint | null {
  const volume = scaled(coin.CurrentVolume, VOLUME_DECIMALS);
  const price = scaled(coin.CurrentPrice, VOLUME_DECIMALS);
  if (volume !== null && price !== null) return divideHalfEven(volume * price, 10n ** 12n);
  return toUnits(coin.CurrentValue);
}

function mean(values: (number | null | undefined)[]): number | null {
  const known = values.filter((v): v is number => typeof v === 'number' && Number.isFinite(v));
  return known.length ? known.reduce((a, b) => a + b, 0) / known.length : null;
}

function decimalNumber(text: string | null | undefined): number {
  const n = text === null || text === undefined ? NaN : Number(text);
  return Number.isFinite(n) ? n : 0;
}

/** Merges the price differences into the coins by id; coins without an entry get none. */
export function mergeDifferences(coins: PortfolioCoin[], data: PriceDifference[]): PortfolioCoin[] {
  const byId = new Map(data.map((d) => [d.Id, d]));
  return coins.map((c) => {
    const d = byId.get(c.Id);
    return {
      ...c,
      PriceDifference: d?.PriceDifference ?? null,
      TotalValueDifference: d?.TotalValueDifference ?? null,
      Score: d?.Score ?? null,
      ZScoreAlter: d?.ZScoreAlter ?? null,
    };
  });
}

/** One master row per coin name, in the order the coins first appear. */
export function buildMasterRows(
  coins: PortfolioCoin[],
  comments: ReadonlyMap<string, string> = new Map(),
): MasterRow[] {
  const groups = new Map<string, PortfolioCoin[]>();
  for (const c of coins) {
    const list = groups.get(c.MetaSymbolName);
    if (list) list.push(c);
    else groups.set(c.MetaSymbolName, [c]);
  }
  return [...groups.entries()].map(([name, details]) => masterRow(name, details, comments));
}

function masterRow(name: string, details: PortfolioCoin[], comments: ReadonlyMap<string, string>): MasterRow {
  const first = details[0];
  let totalValue = 0n;
  let totalVolume = 0n;
  for (const c of details) {
    totalValue += coinValue(c) ?? 0n;
    totalVolume += scaled(c.CurrentVolume, VOLUME_DECIMALS) ?? 0n;
  }
  const totalPercent = details.reduce((s, c) => s + (c.CurrentPercent ?? 0), 0);
  const totalTarget = details.reduce((s, c) => s + decimalNumber(c.TargetPercent), 0);
  const knownDiffs = details
    .map((c) => toUnits(c.TotalValueDifference))
    .filter((d): d is bigint => d !== null);
  const avgPrice =
    totalValue > 0n && totalVolume > 0n
      ? Number(totalValue) / 1e4 / (Number(totalVolume) / 1e8)
      : mean(details.map((c) => (c.CurrentPrice === null ? null : Number(c.CurrentPrice))));
  const c1 = first.MetaSymbolC1?.toUpperCase() ?? '';
  return {
    MetaSymbolName: name,
    MetaSymbolTyp: first.MetaSymbolTyp,
    MetaSymbolC1: first.MetaSymbolC1,
    AiComment: comments.get(c1) ?? comments.get(name.toUpperCase()) ?? '',
    TotalValue: totalValue,
    TotalVolume: totalVolume,
    TotalPercent: round(totalPercent, 2),
    TotalTargetPercent: round(totalTarget, 2),
    Drift: round(totalPercent - totalTarget, 2),
    AvgPrice: avgPrice,
    AvgPriceDifference: mean(details.map((c) => c.PriceDifference)),
    TotalValueDifference: knownDiffs.length ? knownDiffs.reduce((a, b) => a + b, 0n) : null,
    Score: mean(details.map((c) => c.Score)),
    ZScoreAlter: mean(details.map((c) => c.ZScoreAlter)),
    BaseScoreSymbol: first.MetaSymbolBaseScoreSymbol || 'BTC',
    AlterScoreSymbol: first.MetaSymbolAlterScoreSymbol || '',
    Details: details,
  };
}

function round(value: number, decimals: number): number {
  const f = 10 ** decimals;
  return Math.round(value * f) / f;
}

export interface PortfolioTotals {
  total: bigint;
  /** Sum of the known master differences; null when none is known. */
  change: bigint | null;
  changePercent: number | null;
}

/** The "Total Value" and 24-hour change of the page. */
export function portfolioTotals(rows: MasterRow[]): PortfolioTotals {
  const total = rows.reduce((s, r) => s + r.TotalValue, 0n);
  const known = rows.map((r) => r.TotalValueDifference).filter((d): d is bigint => d !== null);
  if (!known.length) return { total, change: null, changePercent: null };
  const d = known.reduce((a, b) => a + b, 0n);
  let percent = 0;
  if (total > 0n && total - d > 0n) percent = (Number(d) / Number(total - d)) * 100;
  else if (total > 0n) percent = (Number(d) / Number(total)) * 100;
  return { total, change: d, changePercent: percent };
}

/** The rows with the highest and lowest known average price difference. */
export function topMovers(rows: MasterRow[]): { best: MasterRow | null; worst: MasterRow | null } {
  const known = rows.filter((r) => r.AvgPriceDifference !== null);
  if (!known.length) return { best: null, worst: null };
  const sorted = [...known].sort((a, b) => b.AvgPriceDifference! - a.AvgPriceDifference!);
  return { best: sorted[0], worst: sorted[sorted.length - 1] };
}

/** Percent of the portfolio a row holds, from the exact values. */
export function shareOf(row: MasterRow, total: bigint): number {
  return total > 0n ? (Number(row.TotalValue) / Number(total)) * 100 : 0;
}

/** The heat-map tile text: name, 24-hour change to one decimal and share of the portfolio. */
export function heatLabel(row: MasterRow, total: bigint): string {
  const change = row.AvgPriceDifference === null ? '--' : `${signed(row.AvgPriceDifference, 1)}%`;
  return `${row.MetaSymbolName}\n${change}\n${shareOf(row, total).toFixed(1)}%`;
}

/** Rows drawn in the heat map: those with a positive value, or all when none has one. */
export function heatRows(rows: MasterRow[]): MasterRow[] {
  const positive = rows.filter((r) => r.TotalValue > 0n);
  return positive.length ? positive : rows;
}

export function signed(value: number, decimals: number): string {
  const text = value.toFixed(decimals);
  return value > 0 && Number(text) !== 0 ? `+${text}` : text;
}

/** Money units as dollars with two decimals and thousands separators. */
export function dollars(units: bigint | null): string {
  if (units === null) return '--';
  const [whole, fraction] = unitsToText(units, 2).split('.');
  const negative = whole.startsWith('-');
  const digits = negative ? whole.slice(1) : whole;
  return `${negative ? '-' : ''}$${digits.replace(/\B(?=(\d{3})+(?!\d))/g, ',')}.${fraction}`;
}

export function signedDollars(units: bigint | null): string {
  if (units === null) return '--';
  return units > 0n ? `+${dollars(units)}` : dollars(units);
}

/** Volumes with up to eight decimals, trailing zeros dropped. */
export function volumeText(units: bigint): string {
  const negative = units < 0n;
  const a = negative ? -units : units;
  const fraction = (a % 10n ** 8n).toString().padStart(8, '0').replace(/0+$/, '');
  return `${negative ? '-' : ''}${a / 10n ** 8n}${fraction ? '.' + fraction : ''}`;
}

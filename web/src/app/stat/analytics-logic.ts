import { InvestmentPosition, PerformancePoint } from './analytics';

/** The performance request's text: the zero-based month, a colon and the year. */
export function performanceMessage(year: number, month: number): string {
  return `${month}:${year}`;
}

/** The month picker's "YYYY-MM" as year and zero-based month; null when it is not one. */
export function parseMonthInput(text: string): { year: number; month: number } | null {
  const m = /^(\d{4})-(\d{2})$/.exec(text);
  if (!m) return null;
  const month = Number(m[2]) - 1;
  return month >= 0 && month <= 11 ? { year: Number(m[1]), month } : null;
}

export function monthInput(year: number, month: number): string {
  return `${year}-${String(month + 1).padStart(2, '0')}`;
}

/** A point for a day already held replaces it; the series stays in day order. */
export function upsertPoint(
  points: readonly PerformancePoint[],
  point: PerformancePoint,
): PerformancePoint[] {
  const out = points.filter((p) => p.X !== point.X);
  out.push(point);
  return out.sort((a, b) => a.X - b.X);
}

/** Decimal text as whole cents, exactly; null for anything that is not a decimal. */
export function toCents(text: string): bigint | null {
  const m = /^\s*([+-]?)(\d*)(?:\.(\d*))?\s*$/.exec(text);
  if (!m || (m[2] === '' && (m[3] ?? '') === '')) return null;
  const fraction = (m[3] ?? '').padEnd(3, '0');
  let cents = BigInt(m[2] || '0') * 100n + BigInt(fraction.slice(0, 2));
  if (Number(fraction[2]) >= 5) cents += 1n; // half away from zero on the magnitude
  return m[1] === '-' ? -cents : cents;
}

/** Whole cents as decimal text with two decimals. */
export function centsText(cents: bigint): string {
  const sign = cents < 0n ? '-' : '';
  const abs = cents < 0n ? -cents : cents;
  return `${sign}${abs / 100n}.${String(abs % 100n).padStart(2, '0')}`;
}

export interface PaneTotals {
  gains: string;
  losses: string;
  result: string;
}

export type ChangeField = 'TradingChange' | 'CryptoChange' | 'CheckingChange';

/** Gains and losses of one pane summed apart from its daily changes; result = gains − losses. */
export function paneTotals(points: readonly PerformancePoint[], field: ChangeField): PaneTotals {
  let gains = 0n;
  let losses = 0n;
  for (const p of points) {
    const c = toCents(p[field]) ?? 0n;
    if (c > 0n) gains += c;
    else losses -= c;
  }
  return { gains: centsText(gains), losses: centsText(losses), result: centsText(gains - losses) };
}

/** "1st", "2nd", "3rd", "4th" … "11th", "21st": the tooltip's English day. */
export function ordinalDay(day: number): string {
  const teen = day % 100 >= 11 && day % 100 <= 13;
  const suffix = teen ? 'th' : (({ 1: 'st', 2: 'nd', 3: 'rd' } as Record<number, string>)[day % 10] ?? 'th');
  return `${day}${suffix}`;
}

const WEEKDAYS = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];

/** The tooltip of a performance bar: value, "$/", the day with its suffix and the weekday. */
export function performanceTooltip(value: string, year: number, month: number, day: number): string {
  const weekday = WEEKDAYS[new Date(year, month, day).getDay()];
  return `${value}$/${ordinalDay(day)} ${weekday}`;
}

/** A year of the capital screens: from 2 January 00:00 local to now, or to 31 December 00:00. */
export interface CapitalYear {
  name: string;
  year: number;
  start: Date;
  end: Date;
}

export const FIRST_CAPITAL_YEAR = 2015;

/** The years offered, from the current one down to 2015. */
export function capitalYears(now: Date): CapitalYear[] {
  const out: CapitalYear[] = [];
  for (let y = now.getFullYear(); y >= FIRST_CAPITAL_YEAR; y--) {
    const current = y === now.getFullYear();
    out.push({
      name: String(y),
      year: y,
      start: new Date(y, 0, 2),
      end: current ? new Date(now) : new Date(y, 11, 31),
    });
  }
  return out;
}

/** The capital tooltip: the balance to 2 decimals, "$ / " and the date. */
export function capitalTooltip(balance: number, date: string): string {
  return `${balance.toFixed(2)}$ / ${date}`;
}

/** Roles of positions held as investments: long and short. */
export const INVESTMENT_ROLES = [5, 6] as const;

/** The investments pie: Role 5 and 6 positions summed by name, and their exact total. */
export function investmentSlices(positions: Record<string, InvestmentPosition>): {
  slices: { name: string; value: number }[];
  total: string;
} {
  const byName = new Map<string, bigint>();
  let total = 0n;
  for (const [key, p] of Object.entries(positions)) {
    if (!p || !INVESTMENT_ROLES.includes(p.Role as 5 | 6)) continue;
    const cents = toCents(String(p.Value ?? '0')) ?? 0n;
    const name = p.Symbol || p.Name || key;
    byName.set(name, (byName.get(name) ?? 0n) + cents);
    total += cents;
  }
  const slices = [...byName].map(([name, cents]) => ({ name, value: Number(centsText(cents)) }));
  return { slices: slices.sort((a, b) => b.value - a.value), total: centsText(total) };
}

/** Exact money in the browser: decimal text read into integer ten-thousandths, rounded half to even. */
import type { Money } from './spending-types';

const SCALE = 10000n;

/** Ten-thousandths of a unit; null for anything that is not a plain decimal. */
export function toUnits(value: Money | null | undefined): bigint | null {
  if (value === null || value === undefined) return null;
  const text = typeof value === 'number' ? (Number.isFinite(value) ? String(value) : '') : value.trim();
  const match = /^([+-]?)(\d*)(?:\.(\d*))?(?:e([+-]?\d+))?$/i.exec(text);
  if (!match || (!match[2] && !match[3])) return null;
  let digits = (match[2] || '0') + (match[3] ?? '');
  let scale = (match[3] ?? '').length - Number(match[4] ?? 0);
  if (scale < 0) {
    digits += '0'.repeat(-scale);
    scale = 0;
  }
  const n = BigInt(digits) * (match[1] === '-' ? -1n : 1n);
  return scale <= 4 ? n * 10n ** BigInt(4 - scale) : divideHalfEven(n, 10n ** BigInt(scale - 4));
}

export function divideHalfEven(num: bigint, den: bigint): bigint {
  if (den < 0n) return divideHalfEven(-num, -den);
  const negative = num < 0n;
  const n = negative ? -num : num;
  let q = n / den;
  const r = n % den;
  if (2n * r > den || (2n * r === den && q % 2n === 1n)) q += 1n;
  return negative ? -q : q;
}

/** Units as decimal text with `decimals` places (2 or 4), rounded half to even. */
export function unitsToText(units: bigint, decimals = 4): string {
  const rounded =
    decimals >= 4 ? units : divideHalfEven(units, 10n ** BigInt(4 - decimals)) * 10n ** BigInt(4 - decimals);
  const negative = rounded < 0n;
  const a = negative ? -rounded : rounded;
  const frac = (a % SCALE).toString().padStart(4, '0').slice(0, decimals);
  return `${negative ? '-' : ''}${a / SCALE}${decimals > 0 ? '.' + frac : ''}`;
}

/** A money value as a number for display and charts (never summed). */
export function moneyNumber(value: Money | null | undefined): number {
  const units = toUnits(value);
  return units === null ? 0 : Number(units) / 10000;
}

/** A money value with two decimals in the user's locale, for display only. */
export function moneyText(value: Money | null | undefined, locale: string): string {
  return moneyNumber(value).toLocaleString(locale, { minimumFractionDigits: 2, maximumFractionDigits: 2 });
}

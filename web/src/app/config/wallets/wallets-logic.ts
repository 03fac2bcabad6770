import { AssetShare } from '../../core/entities.service';

/** Balances tint fully green at this amount, percentages at this share. */
export const BALANCE_FULL_TINT = 50000;
export const PERCENT_FULL_TINT = 0.5;
/** Pie slices at or below this share are left out. */
export const PIE_MIN_SHARE_PERCENT = 1;

/** Green strength 0..1 of a cell: nothing at or below zero, full at `full`. */
export function tintAlpha(value: unknown, full: number): number {
  const n = typeof value === 'number' ? value : Number(value);
  if (!Number.isFinite(n) || n <= 0) return 0;
  return Math.min(1, n / full);
}

export function tintStyle(value: unknown, full: number): string | null {
  const alpha = tintAlpha(value, full);
  return alpha > 0 ? `rgba(25, 135, 84, ${(alpha * 0.55).toFixed(3)})` : null;
}

/** The slices worth a pie: shares above one percent. */
export function pieSlices(
  shares: readonly AssetShare[] | null | undefined,
): { name: string; value: number }[] {
  return (shares ?? [])
    .filter((s) => Number(s.SharePercentValue) > PIE_MIN_SHARE_PERCENT)
    .map((s) => ({ name: String(s.Name ?? ''), value: Number(s.Value) }))
    .filter((s) => Number.isFinite(s.value));
}

/** A pie's label: the value to two decimals and its percentage. */
export function pieLabel(name: string, value: number, percent: number): string {
  return `${name}\n${value.toFixed(2)} (${percent.toFixed(2)}%)`;
}

/** "#", the account number, its description and its currency in parentheses, blanks collapsed. */
export function accountChoiceLabel(account: {
  Number?: unknown;
  Description?: unknown;
  Currency?: unknown;
}): string {
  const text = `#${account.Number ?? ''} ${account.Description ?? ''} (${account.Currency ?? ''})`;
  return text.replace(/\s+/g, ' ').trim();
}

/** The terminal account choices: "(none)" first. */
export function accountChoices(
  accounts: readonly { Id: number; Number?: unknown; Description?: unknown; Currency?: unknown }[],
  none: string,
): { ID: number; name: string }[] {
  return [{ ID: 0, name: none }, ...accounts.map((a) => ({ ID: a.Id, name: accountChoiceLabel(a) }))];
}

/** A typed balance as exact decimal text, or null when it is not a number. */
export function balanceText(input: string): string | null {
  const text = input.trim().replace(/\s/g, '').replace(',', '.');
  return /^-?\d+(\.\d+)?$/.test(text) ? text : null;
}

/** An engine time stamp (local time, the trailing "Z" only a letter) as "yyyy-mm-dd hh:mm". */
export function stampText(value: unknown): string {
  if (typeof value !== 'string') return '';
  const m = /^(\d{4}-\d{2}-\d{2})(?:[T ](\d{2}:\d{2}))?/.exec(value);
  return m ? (m[2] ? `${m[1]} ${m[2]}` : m[1]) : value;
}

/** The budgets screen's rules: drafts, dirty rows, limits typed by the user and the header sums. */
import { categoryLabel, Translate } from '../spending-logic';
import { toUnits, unitsToText } from '../spending-money';
import { BudgetRow, Money } from '../spending-types';

/** An engine row with the limit being typed and whether a new limit is saved for every month. */
export interface BudgetScreenRow extends BudgetRow {
  draft: string;
  everyMonth: boolean;
}

/** Decimal text without the zeros after the point that add nothing ("200.00" → "200"). */
export function plainMoney(value: Money | null | undefined): string {
  const units = toUnits(value);
  if (units === null) return '';
  return unitsToText(units).replace(/\.?0+$/, '');
}

export function screenRow(row: BudgetRow): BudgetScreenRow {
  return { ...row, draft: plainMoney(row.Limit), everyMonth: row.Limit === null ? true : row.IsDefault };
}

/** A limit of 0 or none counts as no limit. */
function limitUnits(limit: Money | null | undefined): bigint | null {
  const units = toUnits(limit);
  return units === null || units === 0n ? null : units;
}

export function isDirty(row: BudgetScreenRow): boolean {
  const draft = row.draft.trim();
  const limit = limitUnits(row.Limit);
  if (draft === '') return limit !== null;
  const typed = toUnits(draft);
  if (typed === null || limit === null || typed !== limit) return true;
  return row.everyMonth !== row.IsDefault;
}

export type ParsedLimit = { kind: 'none' } | { kind: 'limit'; value: string } | { kind: 'invalid' };

/** The draft as the limit to save: none when blank, refused unless a number above zero. */
export function parseLimit(draft: string): ParsedLimit {
  const text = draft.trim();
  if (text === '') return { kind: 'none' };
  const units = toUnits(text);
  if (units === null || units <= 0n) return { kind: 'invalid' };
  return { kind: 'limit', value: unitsToText(units) };
}

/** The month a limit is saved for: null (every month) when clearing a default or when ticked. */
export function saveMonth(row: BudgetScreenRow, limit: ParsedLimit, month: string): string | null {
  if (limit.kind === 'none' && row.IsDefault && row.Limit !== null) return null;
  if (limit.kind === 'limit' && row.everyMonth) return null;
  return month;
}

/** The engine's rows, where rows still being edited (other than `saved`) keep their drafts. */
export function mergeRows(
  fresh: readonly BudgetRow[],
  previous: readonly BudgetScreenRow[],
  saved: number | null = null,
): BudgetScreenRow[] {
  const kept = new Map(
    previous.filter((r) => r.CategoryId !== saved && isDirty(r)).map((r) => [r.CategoryId, r]),
  );
  return fresh.map((row) => {
    const next = screenRow(row);
    const old = kept.get(row.CategoryId);
    return old ? { ...next, draft: old.draft, everyMonth: old.everyMonth } : next;
  });
}

/** "Spent {spent} of {limit}": the limits (none as 0) and the spending of the rows with a limit. */
export function headerSums(rows: readonly BudgetRow[]): { spent: number; limit: number } {
  let spent = 0n;
  let limit = 0n;
  for (const row of rows) {
    const units = toUnits(row.Limit);
    if (units === null) continue;
    limit += units;
    spent += toUnits(row.Spent) ?? 0n;
  }
  return { spent: Number(unitsToText(spent, 0)), limit: Number(unitsToText(limit, 0)) };
}

/** The bar's width: the percentage held to 0..100. */
export function progressWidth(percent: number | null | undefined): number {
  return Math.min(100, Math.max(0, percent ?? 0));
}

/** What is left of the limit, as decimal text; null without a limit. */
export function remaining(row: BudgetRow): string | null {
  const limit = toUnits(row.Limit);
  if (limit === null) return null;
  return unitsToText(limit - (toUnits(row.Spent) ?? 0n), 2);
}

/** A subcategory reads with its parent's label in front, as in the category lists. */
export function budgetLabel(row: BudgetRow, rows: readonly BudgetRow[], t: Translate): string {
  const parent = row.ParentId === null ? undefined : rows.find((r) => r.CategoryId === row.ParentId);
  return parent ? `${categoryLabel(parent, t)} › ${categoryLabel(row, t)}` : categoryLabel(row, t);
}

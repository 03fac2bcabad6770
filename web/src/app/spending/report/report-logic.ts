/** The spending report's rules: the month range, the category tables and their change marks. */
import { formatMonth, monthRange, parseDay, shiftMonth, today, CalendarDay } from '../spending-logic';
import { toUnits, unitsToText } from '../spending-money';
import { CategoryKind, Money } from '../spending-types';

export interface TrendMonth {
  Month: string;
  Income: Money;
  Expense: Money;
  SavingsRate: number | null;
}
export interface TrendCategory {
  CategoryId: number | null;
  Name: string | null;
  SystemKey: string | null;
  Color: string | null;
  Kind: CategoryKind;
  Amounts: Money[];
}
export interface TrendReport {
  Months: TrendMonth[];
  Categories: TrendCategory[];
}

export interface MonthSpan {
  from: string;
  to: string;
}

/** The current month and the eleven before it. */
export function defaultSpan(now: CalendarDay = today()): MonthSpan {
  return { from: formatMonth(shiftMonth(now, -11)), to: formatMonth(now) };
}

/** A "From" after "To" moves "To" along. */
export function withFrom(span: MonthSpan, from: string): MonthSpan {
  return { from, to: from > span.to ? from : span.to };
}

/** A "To" before "From" moves "From" along. */
export function withTo(span: MonthSpan, to: string): MonthSpan {
  return { from: to < span.from ? to : span.from, to };
}

/** The export's day range and file name. */
export function exportOf(span: MonthSpan): { from: string; to: string; file: string } {
  return {
    from: monthRange(parseDay(span.from)!).from,
    to: monthRange(parseDay(span.to)!).to,
    file: `transactions_${span.from}_${span.to}.csv`,
  };
}

export type ChangeMark = 'pos' | 'neg' | '';

/** A rise of income or a fall of expense is good; the opposite is bad. */
export function changeMark(kind: CategoryKind, change: bigint): ChangeMark {
  if (change === 0n) return '';
  const rise = change > 0n;
  return rise === (Number(kind) === CategoryKind.Income) ? 'pos' : 'neg';
}

export interface ReportCell {
  amount: string;
  change: string | null;
  mark: ChangeMark;
}
export interface ReportRow {
  category: TrendCategory;
  cells: ReportCell[];
  total: string;
}

/** Whole units with a leading "+" on a rise. */
export function wholeText(units: bigint, signed = false): string {
  const text = unitsToText(units, 0);
  return signed && units > 0n && text !== '0' ? `+${text}` : text;
}

function reportRow(category: TrendCategory): { row: ReportRow; total: bigint } {
  const amounts = category.Amounts.map((a) => toUnits(a) ?? 0n);
  const cells = amounts.map((units, i) => {
    if (i === 0) return { amount: wholeText(units), change: null, mark: '' as ChangeMark };
    const change = units - amounts[i - 1];
    return {
      amount: wholeText(units),
      change: wholeText(change, true),
      mark: changeMark(category.Kind, change),
    };
  });
  const total = amounts.reduce((a, b) => a + b, 0n);
  return { row: { category, cells, total: wholeText(total) }, total };
}

/** Income and expense rows, each group sorted by total, largest first. */
export function reportTables(report: TrendReport | null): { income: ReportRow[]; expense: ReportRow[] } {
  const built = (report?.Categories ?? []).map(reportRow);
  const byTotal = (a: { total: bigint }, b: { total: bigint }) =>
    a.total > b.total ? -1 : a.total < b.total ? 1 : 0;
  const group = (income: boolean) =>
    built
      .filter((r) => (Number(r.row.category.Kind) === CategoryKind.Income) === income)
      .sort(byTotal)
      .map((r) => r.row);
  return { income: group(true), expense: group(false) };
}

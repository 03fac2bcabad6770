/** The spending screens' shared calculations: labels, dates, schedules, totals, updates, budgets. */
import {
  BudgetAlert,
  CategoryKind,
  Frequency,
  RecurringItem,
  SpendingAccount,
  SpendingCategory,
  SpendingTransaction,
  TransactionInput,
  TxnKind,
} from './spending-types';
import { tk } from '../core/i18n/translate';
import { divideHalfEven, toUnits, unitsToText } from './spending-money';

export type Translate = (key: string, params?: Record<string, unknown>) => string;

/** The English text of each system category (the translation key). */
export const SYSTEM_CATEGORY_TEXT: Readonly<Record<string, string>> = {
  groceries: tk('Groceries'),
  eating_out: tk('Eating out'),
  transport: tk('Transport'),
  fuel: tk('Fuel'),
  housing: tk('Housing/Rent'),
  utilities: tk('Utilities'),
  phone_internet: tk('Phone & Internet'),
  health: tk('Health'),
  insurance: tk('Insurance'),
  clothing: tk('Clothing'),
  education: tk('Education'),
  entertainment: tk('Entertainment'),
  travel: tk('Travel'),
  gifts_donations: tk('Gifts & Donations'),
  other_expense: tk('Other|expense'),
  salary: tk('Salary'),
  business: tk('Business'),
  interest_dividends: tk('Interest & Dividends'),
  gifts_income: tk('Gifts'),
  other_income: tk('Other|income'),
};

export interface CategoryOption {
  Id: number;
  Kind: CategoryKind;
  Label: string;
  Color: string | null;
  ParentId: number | null;
  Depth: 0 | 1;
  Archived: boolean;
}

type Named = Pick<SpendingCategory, 'Name' | 'SystemKey'>;

export function categoryLabel(category: Named | null | undefined, t: Translate): string {
  if (!category) return '';
  if (category.Name && category.Name.trim()) return category.Name;
  if (category.SystemKey) {
    const text = SYSTEM_CATEGORY_TEXT[category.SystemKey];
    return text ? t(text) : category.SystemKey;
  }
  return '';
}

const bySortThenId = (a: SpendingCategory, b: SpendingCategory) => a.Sort - b.Sort || a.Id - b.Id;

export function categoryOptions(
  categories: readonly SpendingCategory[],
  t: Translate,
  includeArchived = false,
): CategoryOption[] {
  const kept = categories.filter((c) => includeArchived || !c.Archived).sort(bySortThenId);
  const ids = new Set(kept.map((c) => c.Id));
  const out: CategoryOption[] = [];
  for (const top of kept.filter((c) => c.ParentId === null || !ids.has(c.ParentId))) {
    const label = categoryLabel(top, t);
    out.push({
      Id: top.Id,
      Kind: top.Kind,
      Label: label,
      Color: top.Color || null,
      ParentId: top.ParentId,
      Depth: 0,
      Archived: top.Archived,
    });
    for (const child of kept.filter((c) => c.ParentId === top.Id))
      out.push({
        Id: child.Id,
        Kind: child.Kind,
        Label: `${label} › ${categoryLabel(child, t)}`,
        Color: child.Color || top.Color || null,
        ParentId: child.ParentId,
        Depth: 1,
        Archived: child.Archived,
      });
  }
  return out;
}

export function categoryKindFor(kind: TxnKind): CategoryKind | null {
  if (kind === TxnKind.Expense) return CategoryKind.Expense;
  if (kind === TxnKind.Income) return CategoryKind.Income;
  return null;
}

// ---- dates: calendar days as { y, m (1..12), d } ----

export interface CalendarDay {
  y: number;
  m: number;
  d: number;
}

const pad = (n: number, width = 2) => String(n).padStart(width, '0');
const daysInMonth = (y: number, m: number) => new Date(Date.UTC(y, m, 0)).getUTCDate();

export function formatDay(day: CalendarDay): string {
  return `${pad(day.y, 4)}-${pad(day.m)}-${pad(day.d)}`;
}

export function formatMonth(day: Pick<CalendarDay, 'y' | 'm'>): string {
  return `${pad(day.y, 4)}-${pad(day.m)}`;
}

/** Today in the local calendar. */
export function today(now = new Date()): CalendarDay {
  return { y: now.getFullYear(), m: now.getMonth() + 1, d: now.getDate() };
}

/** Four digits, "-", two digits and optionally "-" and two digits at the start; the day defaults to 1. */
export function parseDay(text: string | null | undefined): CalendarDay | null {
  const match = /^(\d{4})-(\d{2})(?:-(\d{2}))?/.exec(text ?? '');
  if (!match) return null;
  const y = Number(match[1]);
  const m = Number(match[2]);
  const d = match[3] ? Number(match[3]) : 1;
  if (m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m)) return null;
  return { y, m, d };
}

export function shiftMonth(month: Pick<CalendarDay, 'y' | 'm'>, n: number): { y: number; m: number } {
  const index = month.y * 12 + (month.m - 1) + n;
  return { y: Math.floor(index / 12), m: (index % 12) + 1 };
}

export function clampToMonth(month: Pick<CalendarDay, 'y' | 'm'>, day: number): CalendarDay {
  return { y: month.y, m: month.m, d: Math.min(day, daysInMonth(month.y, month.m)) };
}

export function monthRange(month: Pick<CalendarDay, 'y' | 'm'>): { from: string; to: string } {
  return {
    from: formatDay({ y: month.y, m: month.m, d: 1 }),
    to: formatDay(clampToMonth(month, 31)),
  };
}

function addDays(day: CalendarDay, n: number): CalendarDay {
  const t = new Date(Date.UTC(day.y, day.m - 1, day.d + n));
  return { y: t.getUTCFullYear(), m: t.getUTCMonth() + 1, d: t.getUTCDate() };
}

// ---- schedules ----

export const MAX_OCCURRENCES = 5000;

type Scheduled = Pick<RecurringItem, 'StartOn' | 'EndOn' | 'Frequency' | 'Interval'>;

function intervalOf(item: Scheduled): number {
  const n = Number(item.Interval);
  return Math.max(1, item.Interval === null || item.Interval === '' || Number.isNaN(n) ? 1 : n);
}

/** Occurrence r of an item, counted from its start; months clamp to the start's day each time. */
export function occurrence(item: Scheduled, r: number): string | null {
  const start = parseDay(item.StartOn);
  if (!start) return null;
  const k = intervalOf(item) * r;
  switch (Number(item.Frequency)) {
    case Frequency.Day:
      return formatDay(addDays(start, k));
    case Frequency.Week:
      return formatDay(addDays(start, 7 * k));
    case Frequency.Year:
      return formatDay(clampToMonth(shiftMonth(start, 12 * k), start.d));
    default:
      return formatDay(clampToMonth(shiftMonth(start, k), start.d));
  }
}

export function occurrencesBetween(item: Scheduled, from: string, to: string): string[] {
  const limit = item.EndOn && item.EndOn < to ? item.EndOn : to;
  const out: string[] = [];
  for (let r = 0; r < MAX_OCCURRENCES; r++) {
    const day = occurrence(item, r);
    if (day === null || day > limit) break;
    if (day >= from) out.push(day);
  }
  return out;
}

export function nextOccurrence(item: Scheduled, from: string = formatDay(today())): string | null {
  const limit = item.EndOn || '9999-12-31';
  for (let r = 0; r < MAX_OCCURRENCES; r++) {
    const day = occurrence(item, r);
    if (day === null || day > limit) return null;
    if (day >= from) return day;
  }
  return null;
}

/** The date of payment day `d` this month, or next month when it has passed. */
export function nextDateForDay(d: unknown, now: CalendarDay = today()): string {
  const n = Number(d);
  const day = Math.min(31, Math.max(1, Number.isNaN(n) ? 1 : Math.trunc(n)));
  const thisMonth = clampToMonth(now, day);
  if (formatDay(thisMonth) >= formatDay(now)) return formatDay(thisMonth);
  return formatDay(clampToMonth(shiftMonth(now, 1), day));
}

export interface CurrencyTotal {
  Currency: string;
  Amount: number;
}

export interface MandatoryTotals {
  thisMonth: CurrencyTotal[];
  stillDue: CurrencyTotal[];
  nextMonth: CurrencyTotal[];
}

function sumPerCurrency(parts: Map<string, bigint>): CurrencyTotal[] {
  return [...parts.entries()]
    .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
    .map(([Currency, units]) => ({ Currency, Amount: Number(unitsToText(units, 2)) }));
}

export function mandatoryTotals(
  items: readonly RecurringItem[],
  accounts: readonly SpendingAccount[],
  now: CalendarDay = today(),
): MandatoryTotals {
  const thisMonth = new Map<string, bigint>();
  const stillDue = new Map<string, bigint>();
  const nextMonth = new Map<string, bigint>();
  const add = (map: Map<string, bigint>, currency: string, units: bigint) =>
    map.set(currency, (map.get(currency) ?? 0n) + units);
  const current = monthRange(now);
  const next = monthRange(shiftMonth(now, 1));
  const todayText = formatDay(now);
  for (const item of items) {
    if (Number(item.Kind) !== TxnKind.Expense || !item.Active) continue;
    const currency = accounts.find((a) => a.Id === item.AccountId)?.Currency ?? '';
    const units = toUnits(item.Amount) ?? 0n;
    for (const day of occurrencesBetween(item, current.from, current.to)) {
      add(thisMonth, currency, units);
      if (day >= todayText) add(stillDue, currency, units);
    }
    const count = occurrencesBetween(item, next.from, next.to).length;
    if (count) add(nextMonth, currency, units * BigInt(count));
  }
  return {
    thisMonth: sumPerCurrency(thisMonth),
    stillDue: sumPerCurrency(stillDue),
    nextMonth: sumPerCurrency(nextMonth),
  };
}

// ---- updates ----

const trimmedOrNull = (text: string | null | undefined) => {
  const t = (text ?? '').trim();
  return t === '' ? null : t;
};

/** The update of a loaded transaction with the changed fields, its base rescaled when it still fits. */
export function prepareUpdate(
  loaded: SpendingTransaction,
  changes: Partial<SpendingTransaction>,
): TransactionInput {
  const merged = { ...loaded, ...changes };
  const newAmount = Number(merged.Amount);
  const oldUnits = toUnits(loaded.Amount);
  const oldBase = toUnits(loaded.AmountBase);
  const newUnits = toUnits(merged.Amount);
  let base: string | null = null;
  if (
    merged.Kind === loaded.Kind &&
    merged.AccountId === loaded.AccountId &&
    oldUnits !== null &&
    oldBase !== null &&
    newUnits !== null &&
    oldUnits > 0n &&
    oldBase > 0n
  )
    base = unitsToText(divideHalfEven(oldBase * newUnits, oldUnits));
  const isTransfer = merged.Kind === TxnKind.Transfer;
  let target: TransactionInput['TargetAmount'] = merged.TargetAmount ?? null;
  if (
    isTransfer &&
    !('TargetAmount' in changes) &&
    toUnits(loaded.TargetAmount) === oldUnits &&
    (merged.Amount !== loaded.Amount ||
      merged.AccountId !== loaded.AccountId ||
      merged.TargetAccountId !== loaded.TargetAccountId)
  )
    target = null;
  return {
    Kind: merged.Kind,
    AccountId: merged.AccountId,
    TargetAccountId: merged.TargetAccountId ?? null,
    CategoryId: isTransfer ? null : (merged.CategoryId ?? null),
    Amount: newAmount,
    TargetAmount: target,
    AmountBase: base,
    OccurredOn: String(merged.OccurredOn ?? loaded.OccurredOn).slice(0, 10),
    Payee: trimmedOrNull(merged.Payee),
    Memo: trimmedOrNull(merged.Memo),
  };
}

// ---- budgets ----

export type BudgetStatus = 'over' | 'warn' | 'ok';
export const BUDGET_COLORS: Readonly<Record<BudgetStatus, string>> = {
  over: '#dc3545',
  warn: '#ffc107',
  ok: '#198754',
};

export function budgetStatus(percent: number | null | undefined): BudgetStatus {
  const p = percent ?? 0;
  if (p > 100) return 'over';
  if (p >= 80) return 'warn';
  return 'ok';
}

export function alertKey(alert: BudgetAlert): string {
  return `${alert.CategoryId}|${alert.Month}|${alert.Threshold}`;
}

export function alertText(alert: BudgetAlert, t: Translate): string {
  const systemText = alert.SystemKey ? SYSTEM_CATEGORY_TEXT[alert.SystemKey] : undefined;
  const category =
    (alert.CategoryName && alert.CategoryName.trim()) ||
    (systemText ? t(systemText) : String(alert.CategoryId));
  const params = {
    category,
    percent: Math.round(Number(alert.Percent)),
    spent: Number(alert.Spent).toFixed(2),
    limit: Number(alert.Limit).toFixed(2),
    month: alert.Month,
  };
  return Number(alert.Threshold) >= 100
    ? t('Budget exceeded: {category} is at {percent}% ({spent} of {limit} USD) in {month}', params)
    : t('Budget warning: {category} is at {percent}% ({spent} of {limit} USD) in {month}', params);
}

/** The alerts not shown yet in this page's lifetime; their keys join `shown`. */
export function unseenAlerts(shown: Set<string>, alerts: readonly BudgetAlert[]): BudgetAlert[] {
  const out: BudgetAlert[] = [];
  for (const alert of alerts) {
    const key = alertKey(alert);
    if (shown.has(key)) continue;
    shown.add(key);
    out.push(alert);
  }
  return out;
}

/** The alerts of a hub message: one alert or a list; null when the text is not one. */
export function parseAlertMessage(message: string): BudgetAlert[] | null {
  try {
    const value: unknown = JSON.parse(message);
    const list = Array.isArray(value) ? value : [value];
    if (!list.every((a) => a && typeof a === 'object' && 'CategoryId' in a)) return null;
    return list as BudgetAlert[];
  } catch {
    return null;
  }
}

/** Remembered payee → category, newest last, at most `cap` entries. */
export function rememberPayee(
  table: Record<string, number>,
  payee: string,
  categoryId: number,
  cap = 300,
): Record<string, number> {
  const key = payee.trim().toLowerCase();
  const entries = Object.entries(table).filter(([k]) => k !== key);
  entries.push([key, categoryId]);
  return Object.fromEntries(entries.slice(Math.max(0, entries.length - cap)));
}

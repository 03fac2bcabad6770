/** The mandatory-expenses screen's rules: rows and their order, period texts, the editor's checks. */
import { tk } from '../../core/i18n/translate';
import {
  CalendarDay,
  formatDay,
  nextDateForDay,
  nextOccurrence,
  parseDay,
  today,
  Translate,
} from '../spending-logic';
import { toUnits } from '../spending-money';
import { Frequency, RecurringItem, SpendingAccount, TxnKind } from '../spending-types';

export const REMIND_DAYS_DEFAULT = 3;

export const FREQUENCY_TEXT: Readonly<Record<Frequency, string>> = {
  [Frequency.Day]: tk('Day'),
  [Frequency.Week]: tk('Week'),
  [Frequency.Month]: tk('Month'),
  [Frequency.Year]: tk('Year'),
};

function intervalNumber(value: unknown): number {
  const n = Number(value);
  return value === null || value === '' || Number.isNaN(n) ? 1 : Math.max(1, n);
}

export function periodText(item: Pick<RecurringItem, 'Frequency' | 'Interval'>, t: Translate): string {
  const n = intervalNumber(item.Interval);
  const frequency = Number(item.Frequency) as Frequency;
  if (frequency === Frequency.Month && n === 1) return t('Every month');
  const unit = t(FREQUENCY_TEXT[frequency] ?? FREQUENCY_TEXT[Frequency.Month]);
  return n > 1 ? t('Every {n} × {unit}', { n, unit }) : t('Every {unit}', { unit });
}

export interface RecurringRow {
  item: RecurringItem;
  next: string | null;
}

/** Expense items with their next payment, soonest first (none last), then by payee; and the others' count. */
export function recurringRows(
  items: readonly RecurringItem[],
  from: string = formatDay(today()),
): { rows: RecurringRow[]; hidden: number } {
  const expenses = items.filter((i) => Number(i.Kind) === TxnKind.Expense);
  const rows = expenses.map((item) => ({ item, next: item.Active ? nextOccurrence(item, from) : null }));
  rows.sort((a, b) => {
    if (a.next !== b.next) {
      if (a.next === null) return 1;
      if (b.next === null) return -1;
      return a.next < b.next ? -1 : 1;
    }
    return (a.item.Payee ?? '').localeCompare(b.item.Payee ?? '');
  });
  return { rows, hidden: items.length - expenses.length };
}

/** The editor's fields: an item's, plus the payment day of a monthly one. */
export interface RecurringDraft {
  Id: number | null;
  AccountId: number | null;
  CategoryId: number | null;
  Amount: string;
  Payee: string;
  Memo: string;
  Frequency: Frequency;
  Interval: number | string;
  StartOn: string;
  EndOn: string | null;
  AutoPost: boolean;
  RemindDaysBefore: number | string;
  Active: boolean;
  Day: number | string;
}

export function newDraft(
  accounts: readonly SpendingAccount[],
  lastAccount: string | null,
  now: CalendarDay = today(),
): RecurringDraft {
  const remembered = accounts.find((a) => String(a.Id) === lastAccount);
  return {
    Id: null,
    AccountId: remembered?.Id ?? accounts[0]?.Id ?? null,
    CategoryId: null,
    Amount: '',
    Payee: '',
    Memo: '',
    Frequency: Frequency.Month,
    Interval: 1,
    StartOn: formatDay(now),
    EndOn: null,
    AutoPost: false,
    RemindDaysBefore: REMIND_DAYS_DEFAULT,
    Active: true,
    Day: now.d,
  };
}

export function draftOf(item: RecurringItem): RecurringDraft {
  return {
    Id: item.Id,
    AccountId: item.AccountId,
    CategoryId: item.CategoryId,
    Amount: item.Amount === null ? '' : String(item.Amount),
    Payee: item.Payee ?? '',
    Memo: item.Memo ?? '',
    Frequency: Number(item.Frequency) as Frequency,
    Interval: item.Interval ?? 1,
    StartOn: item.StartOn,
    EndOn: item.EndOn || null,
    AutoPost: item.AutoPost,
    RemindDaysBefore: item.RemindDaysBefore,
    Active: item.Active,
    Day: parseDay(item.StartOn)?.d ?? 1,
  };
}

const isMonthly = (d: Pick<RecurringDraft, 'Frequency'>) => Number(d.Frequency) === Frequency.Month;

/** The start saved: the first payment typed, the stored start of an unchanged payment day, or the next such day. */
export function effectiveStart(
  draft: RecurringDraft,
  original: RecurringItem | null,
  now: CalendarDay = today(),
): string {
  if (!isMonthly(draft)) return draft.StartOn;
  const storedDay = original ? parseDay(original.StartOn)?.d : undefined;
  if (original && storedDay !== undefined && Number(draft.Day) === storedDay) return original.StartOn;
  return nextDateForDay(draft.Day, now);
}

/** The first failed check, in the order the user reads the form; null when the draft can be saved. */
export function draftProblem(
  draft: RecurringDraft,
  original: RecurringItem | null,
  now: CalendarDay = today(),
): string | null {
  if (!draft.Payee.trim()) return tk('Enter a name');
  const amount = toUnits(draft.Amount);
  if (amount === null || amount <= 0n) return tk('Enter an amount greater than zero');
  if (draft.AccountId === null) return tk('Choose an account');
  const interval = Number(draft.Interval);
  if (draft.Interval === '' || Number.isNaN(interval) || interval < 1)
    return tk('The interval must be at least 1');
  if (isMonthly(draft)) {
    const day = Number(draft.Day);
    if (draft.Day === '' || Number.isNaN(day) || day < 1 || day > 31)
      return tk('The payment day must be between 1 and 31');
  } else if (!parseDay(draft.StartOn)) {
    return tk('Choose a date');
  }
  if (draft.EndOn && draft.EndOn < effectiveStart(draft, original, now))
    return tk('The end date is before the start date');
  return null;
}

/** What the engine is sent: an expense, trimmed texts, numbers as numbers, no payment day. */
export function saveBody(
  draft: RecurringDraft,
  original: RecurringItem | null,
  now: CalendarDay = today(),
): Partial<RecurringItem> {
  const memo = draft.Memo.trim();
  const remind = Number(draft.RemindDaysBefore);
  return {
    ...(draft.Id === null ? {} : { Id: draft.Id }),
    Kind: TxnKind.Expense,
    AccountId: draft.AccountId!,
    TargetAccountId: null,
    CategoryId: draft.CategoryId,
    Amount: Number(draft.Amount),
    TargetAmount: null,
    Payee: draft.Payee.trim(),
    Memo: memo === '' ? null : memo,
    Frequency: Number(draft.Frequency) as Frequency,
    Interval: Number(draft.Interval),
    StartOn: effectiveStart(draft, original, now),
    EndOn: draft.EndOn || null,
    AutoPost: draft.AutoPost,
    RemindDaysBefore: draft.RemindDaysBefore === '' || Number.isNaN(remind) ? 0 : remind,
    Active: draft.Active,
  };
}

import { describe, expect, it } from 'vitest';
import { Frequency, RecurringItem, SpendingAccount, TxnKind } from '../spending-types';
import {
  draftOf,
  draftProblem,
  effectiveStart,
  newDraft,
  periodText,
  RecurringDraft,
  recurringRows,
  saveBody,
} from './recurring-logic';

const t = (key: string, params?: Record<string, unknown>) =>
  key.replace(/\{(\w+)\}/g, (_, name: string) => String(params?.[name] ?? ''));

const item = (over: Partial<RecurringItem> = {}): RecurringItem => ({
  Id: 1,
  Kind: TxnKind.Expense,
  AccountId: 1,
  TargetAccountId: null,
  CategoryId: null,
  Amount: '10.00',
  TargetAmount: null,
  Payee: 'Rent',
  Memo: null,
  Frequency: Frequency.Month,
  Interval: 1,
  StartOn: '2025-01-05',
  EndOn: null,
  NextDueOn: null,
  AutoPost: false,
  RemindDaysBefore: 3,
  Active: true,
  ...over,
});
const accounts: SpendingAccount[] = [
  { Id: 4, Name: 'Checking', WalletName: 'Home', Currency: 'USD', CurrencyId: 1 },
  { Id: 7, Name: 'Euro', WalletName: 'Home', Currency: 'EUR', CurrencyId: 2 },
];
const may20 = { y: 2025, m: 5, d: 20 };

describe('period texts', () => {
  it.each([
    [Frequency.Month, 1, 'Every month'],
    [Frequency.Month, 3, 'Every 3 × Month'],
    [Frequency.Week, 1, 'Every Week'],
    [Frequency.Week, 2, 'Every 2 × Week'],
    [Frequency.Day, null, 'Every Day'],
    [Frequency.Year, '0', 'Every Year'],
    [Frequency.Month, 'x', 'Every month'],
  ])('frequency %s, interval %j', (frequency, interval, text) => {
    expect(periodText({ Frequency: frequency, Interval: interval }, t)).toBe(text);
  });
});

describe('rows', () => {
  it('lists expenses by next payment, none last, then by payee, and counts the others', () => {
    const { rows, hidden } = recurringRows(
      [
        item({ Id: 1, Payee: 'Water', StartOn: '2025-01-25' }),
        item({ Id: 2, Payee: 'Gym', Active: false, StartOn: '2025-01-01' }),
        item({ Id: 3, Payee: 'Salary', Kind: TxnKind.Income }),
        item({ Id: 4, Payee: 'Power', StartOn: '2025-01-25' }),
        item({ Id: 5, Payee: 'Phone', StartOn: '2025-02-21' }),
        item({ Id: 6, Payee: 'Move', Kind: TxnKind.Transfer }),
        item({ Id: 7, Payee: 'Old', EndOn: '2025-03-01' }),
      ],
      '2025-05-20',
    );
    expect(rows.map((r) => [r.item.Id, r.next])).toEqual([
      [5, '2025-05-21'],
      [4, '2025-05-25'],
      [1, '2025-05-25'],
      [2, null],
      [7, null],
    ]);
    expect(hidden).toBe(2);
  });
});

describe('the editor', () => {
  it('starts a new item on the remembered account, monthly, on today', () => {
    expect(newDraft(accounts, '7', may20)).toMatchObject({
      AccountId: 7,
      Frequency: Frequency.Month,
      Interval: 1,
      StartOn: '2025-05-20',
      Day: 20,
      RemindDaysBefore: 3,
      Active: true,
      AutoPost: false,
    });
    expect(newDraft(accounts, '99', may20).AccountId).toBe(4);
    expect(newDraft([], null, may20).AccountId).toBeNull();
  });

  it.each([
    ['payment day 5 on 20 May starts 5 June', 5, '2025-06-05'],
    ['payment day 25 on 20 May starts 25 May', 25, '2025-05-25'],
    ['payment day 20 on 20 May starts today', 20, '2025-05-20'],
    ['payment day 31 in May', 31, '2025-05-31'],
  ])('a new monthly item: %s', (_, day, start) => {
    expect(effectiveStart({ ...newDraft(accounts, null, may20), Day: day }, null, may20)).toBe(start);
  });

  it('keeps the stored start of an edited monthly item whose payment day is unchanged', () => {
    const stored = item({ StartOn: '2024-11-05' });
    expect(effectiveStart(draftOf(stored), stored, may20)).toBe('2024-11-05');
    expect(effectiveStart({ ...draftOf(stored), Day: 6 }, stored, may20)).toBe('2025-06-06');
  });

  it('takes the first payment of other frequencies as typed', () => {
    const weekly = { ...newDraft(accounts, null, may20), Frequency: Frequency.Week, StartOn: '2025-04-01' };
    expect(effectiveStart(weekly, null, may20)).toBe('2025-04-01');
  });
});

describe('checks, in order', () => {
  const good: RecurringDraft = { ...newDraft(accounts, null, may20), Payee: 'Cloud', Amount: '1.99' };
  it.each<[string, Partial<RecurringDraft>, string | null]>([
    ['a good draft', {}, null],
    ['no name and no price: the name first', { Payee: '  ', Amount: '' }, 'Enter a name'],
    ['price 0', { Amount: '0' }, 'Enter an amount greater than zero'],
    ['price not a number', { Amount: 'abc' }, 'Enter an amount greater than zero'],
    ['no account', { AccountId: null }, 'Choose an account'],
    ['interval 0', { Interval: 0 }, 'The interval must be at least 1'],
    ['interval blank', { Interval: '' }, 'The interval must be at least 1'],
    ['payment day 32', { Day: 32 }, 'The payment day must be between 1 and 31'],
    ['payment day 0', { Day: 0 }, 'The payment day must be between 1 and 31'],
    ['a weekly item without a date', { Frequency: Frequency.Week, StartOn: '' }, 'Choose a date'],
    ['a weekly item ignores the payment day', { Frequency: Frequency.Week, Day: 99 }, null],
    [
      'end before the effective start',
      { Day: 5, EndOn: '2025-06-01' },
      'The end date is before the start date',
    ],
    ['end on the effective start', { Day: 5, EndOn: '2025-06-05' }, null],
  ])('%s', (_, change, problem) => {
    expect(draftProblem({ ...good, ...change }, null, may20)).toBe(problem);
  });
});

describe('what is saved', () => {
  it('sends an expense with numbers, trimmed texts, the effective start and no payment day', () => {
    const draft: RecurringDraft = {
      ...newDraft(accounts, null, may20),
      Payee: '  Google One ',
      Amount: '1.99',
      Memo: '   ',
      Interval: '2',
      RemindDaysBefore: 'x',
      Day: 5,
    };
    const body = saveBody(draft, null, may20);
    expect(body).toEqual({
      Kind: TxnKind.Expense,
      AccountId: 4,
      TargetAccountId: null,
      CategoryId: null,
      Amount: 1.99,
      TargetAmount: null,
      Payee: 'Google One',
      Memo: null,
      Frequency: Frequency.Month,
      Interval: 2,
      StartOn: '2025-06-05',
      EndOn: null,
      AutoPost: false,
      RemindDaysBefore: 0,
      Active: true,
    });
    expect('Day' in body).toBe(false);
  });
});

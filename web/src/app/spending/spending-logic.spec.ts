import { describe, expect, it } from 'vitest';
import {
  CategoryKind,
  Frequency,
  queryParams,
  RecurringItem,
  SpendingCategory,
  SpendingTransaction,
  TxnKind,
} from './spending-types';
import {
  alertText,
  budgetStatus,
  categoryLabel,
  categoryOptions,
  mandatoryTotals,
  nextDateForDay,
  nextOccurrence,
  occurrencesBetween,
  parseAlertMessage,
  unseenAlerts,
  parseDay,
  prepareUpdate,
  rememberPayee,
  shiftMonth,
} from './spending-logic';
import { toUnits, unitsToText } from './spending-money';

const t = (key: string, params?: Record<string, unknown>) =>
  `T(${key})` + (params ? JSON.stringify(params) : '');

const cat = (over: Partial<SpendingCategory>): SpendingCategory => ({
  Id: 1,
  ParentId: null,
  Kind: CategoryKind.Expense,
  Name: null,
  SystemKey: null,
  Icon: null,
  Color: null,
  Sort: 0,
  Archived: false,
  ...over,
});

const item = (over: Partial<RecurringItem>): RecurringItem => ({
  Id: 1,
  Kind: TxnKind.Expense,
  AccountId: 1,
  TargetAccountId: null,
  CategoryId: null,
  Amount: '10',
  TargetAmount: null,
  Payee: 'Bill',
  Memo: null,
  Frequency: Frequency.Month,
  Interval: 1,
  StartOn: '2024-01-31',
  EndOn: null,
  NextDueOn: null,
  AutoPost: false,
  RemindDaysBefore: 3,
  Active: true,
  ...over,
});

describe('category labels and options', () => {
  it.each([
    [{ Name: 'Food', SystemKey: 'groceries' }, 'Food'],
    [{ Name: '  ', SystemKey: 'groceries' }, 'T(Groceries)'],
    [{ Name: null, SystemKey: 'other_expense' }, 'T(Other|expense)'],
    [{ Name: null, SystemKey: 'unknown_key' }, 'unknown_key'],
    [null, ''],
  ])('%j reads %s', (category, label) => {
    expect(categoryLabel(category as SpendingCategory | null, t)).toBe(label);
  });

  it('lists children after their parent, coloured by the parent when they have none', () => {
    const list = [
      cat({ Id: 3, Name: 'Car', Sort: 2, Color: '#111111' }),
      cat({ Id: 4, Name: 'Fuel', ParentId: 3, Sort: 1 }),
      cat({ Id: 2, Name: 'Home', Sort: 1 }),
    ];
    expect(categoryOptions(list, t).map((o) => [o.Id, o.Label, o.Color, o.Depth])).toEqual([
      [2, 'Home', null, 0],
      [3, 'Car', '#111111', 0],
      [4, 'Car › Fuel', '#111111', 1],
    ]);
  });

  it('lists a child of an archived parent as a top-level entry', () => {
    const list = [cat({ Id: 1, Name: 'Old', Archived: true }), cat({ Id: 2, Name: 'Kid', ParentId: 1 })];
    expect(categoryOptions(list, t).map((o) => [o.Id, o.Label, o.Depth])).toEqual([[2, 'Kid', 0]]);
    expect(categoryOptions(list, t, true).map((o) => o.Label)).toEqual(['Old', 'Old › Kid']);
  });
});

describe('dates and schedules', () => {
  it('parses days and months at the start of a text', () => {
    expect(parseDay('2024-05')).toEqual({ y: 2024, m: 5, d: 1 });
    expect(parseDay('2024-05-07T10:00')).toEqual({ y: 2024, m: 5, d: 7 });
    expect(parseDay('2024-02-30')).toBeNull();
    expect(parseDay('May 2024')).toBeNull();
    expect(shiftMonth({ y: 2024, m: 11 }, 3)).toEqual({ y: 2025, m: 2 });
    expect(shiftMonth({ y: 2024, m: 1 }, -1)).toEqual({ y: 2023, m: 12 });
  });

  it('falls on the last day of shorter months for a 31 January start', () => {
    expect(occurrencesBetween(item({}), '2024-02-01', '2024-04-30')).toEqual([
      '2024-02-29',
      '2024-03-31',
      '2024-04-30',
    ]);
  });

  it.each([0, null, 'x', ''])('treats interval %j as 1', (interval) => {
    expect(occurrencesBetween(item({ Interval: interval as number }), '2024-01-01', '2024-03-31')).toEqual([
      '2024-01-31',
      '2024-02-29',
      '2024-03-31',
    ]);
  });

  it('has no next occurrence once the end has passed', () => {
    expect(nextOccurrence(item({ EndOn: '2024-03-01' }), '2024-04-15')).toBeNull();
    expect(nextOccurrence(item({}), '2024-04-15')).toBe('2024-04-30');
    expect(occurrencesBetween(item({ EndOn: '2023-12-01' }), '2024-01-01', '2024-12-31')).toEqual([]);
  });

  it('stops after 5,000 occurrences', () => {
    const daily = item({ Frequency: Frequency.Day, StartOn: '2000-01-01' });
    expect(occurrencesBetween(daily, '2000-01-01', '2099-12-31')).toHaveLength(5000);
    expect(nextOccurrence(daily, '2099-01-01')).toBeNull();
  });

  it.each([
    [31, '2024-04-30'],
    [10, '2024-05-10'],
    [15, '2024-04-15'],
    ['x', '2024-05-01'],
    [45.7, '2024-04-30'],
  ])('payment day %j entered on 15 April is %s', (day, date) => {
    expect(nextDateForDay(day, { y: 2024, m: 4, d: 15 })).toBe(date);
  });
});

describe('totals of mandatory expenses', () => {
  it('sums per currency, sorted by currency', () => {
    const accounts = [
      { Id: 1, Name: 'Euro', WalletName: 'H', Currency: 'EUR', CurrencyId: 2 },
      { Id: 2, Name: 'Dollar', WalletName: 'H', Currency: 'USD', CurrencyId: 1 },
    ];
    const items = [
      item({ AccountId: 2, Amount: '5', Frequency: Frequency.Week, StartOn: '2024-05-01' }),
      item({ AccountId: 1, Amount: '10', StartOn: '2024-01-20' }),
      item({ AccountId: 1, Amount: '99', Active: false }),
      item({ AccountId: 1, Amount: '77', Kind: TxnKind.Income }),
    ];
    const totals = mandatoryTotals(items, accounts, { y: 2024, m: 5, d: 16 });
    expect(totals.thisMonth).toEqual([
      { Currency: 'EUR', Amount: 10 },
      { Currency: 'USD', Amount: 25 },
    ]);
    expect(totals.stillDue).toEqual([
      { Currency: 'EUR', Amount: 10 },
      { Currency: 'USD', Amount: 10 },
    ]);
    expect(totals.nextMonth).toEqual([
      { Currency: 'EUR', Amount: 10 },
      { Currency: 'USD', Amount: 20 },
    ]);
  });
});

describe('preparing an update', () => {
  const loaded: SpendingTransaction = {
    Id: 7,
    Kind: TxnKind.Expense,
    AccountId: 1,
    TargetAccountId: null,
    CategoryId: 4,
    Amount: '50',
    TargetAmount: null,
    AmountBase: '55',
    OccurredOn: '2024-05-02',
    Payee: 'Shop',
    Memo: null,
    Status: 1,
    Voided: false,
  };

  it.each([
    [{ Payee: '  Market ' }, '55.0000', 50, 'Market'],
    [{ Amount: '100' }, '110.0000', 100, 'Shop'],
    [{ Amount: '33.33' }, '36.6630', 33.33, 'Shop'],
    [{ AccountId: 2, Amount: '100' }, null, 100, 'Shop'],
    [{ Kind: TxnKind.Income }, null, 50, 'Shop'],
  ])('%j sends base %s', (changes, base, amount, payee) => {
    const input = prepareUpdate(loaded, changes);
    expect([input.AmountBase, input.Amount, input.Payee]).toEqual([base, amount, payee]);
  });

  it('asks for the received amount again when a plain transfer changes', () => {
    const transfer = {
      ...loaded,
      Kind: TxnKind.Transfer,
      TargetAccountId: 2,
      TargetAmount: '50',
      CategoryId: null,
    };
    expect(prepareUpdate(transfer, { Amount: '60' }).TargetAmount).toBeNull();
    expect(prepareUpdate(transfer, { Memo: ' x ' }).TargetAmount).toBe('50');
    expect(prepareUpdate(transfer, { Amount: '60', TargetAmount: '61' }).TargetAmount).toBe('61');
    const between = { ...transfer, TargetAmount: '54' };
    expect(prepareUpdate(between, { Amount: '60' }).TargetAmount).toBe('54');
    expect(prepareUpdate(transfer, { CategoryId: 3 }).CategoryId).toBeNull();
    expect(prepareUpdate(transfer, { OccurredOn: '2024-06-01T00:00:00' }).OccurredOn).toBe('2024-06-01');
  });
});

describe('budgets and alerts', () => {
  it.each([
    [null, 'ok'],
    [79.9, 'ok'],
    [80, 'warn'],
    [100, 'warn'],
    [100.1, 'over'],
  ])('%j percent is %s', (p, status) => {
    expect(budgetStatus(p)).toBe(status);
  });

  it('words warnings and excesses with the category, rounded percent and two decimals', () => {
    const alert = {
      CategoryId: 3,
      CategoryName: null,
      SystemKey: 'fuel',
      Month: '2024-05',
      Threshold: 100,
      Percent: 110.4,
      Spent: '110.4',
      Limit: '100',
    };
    expect(alertText(alert, t)).toBe(
      'T(Budget exceeded: {category} is at {percent}% ({spent} of {limit} USD) in {month})' +
        JSON.stringify({
          category: 'T(Fuel)',
          percent: 110,
          spent: '110.40',
          limit: '100.00',
          month: '2024-05',
        }),
    );
    expect(alertText({ ...alert, Threshold: 80, SystemKey: null }, t)).toContain('"category":"3"');
  });

  it('shows the same alert pushed twice once', () => {
    const shown = new Set<string>();
    const alert = {
      CategoryId: 3,
      CategoryName: 'Fuel',
      SystemKey: null,
      Month: '2024-05',
      Threshold: 80,
      Percent: 85,
      Spent: '85',
      Limit: '100',
    };
    expect(unseenAlerts(shown, [alert])).toHaveLength(1);
    expect(unseenAlerts(shown, [alert, { ...alert }])).toHaveLength(0);
    expect(
      unseenAlerts(shown, [
        { ...alert, Threshold: 100 },
        { ...alert, Month: '2024-06' },
      ]),
    ).toHaveLength(2);
  });

  it('reads one alert or a list from a hub message', () => {
    expect(parseAlertMessage('{"CategoryId":1}')).toHaveLength(1);
    expect(parseAlertMessage('[{"CategoryId":1},{"CategoryId":2}]')).toHaveLength(2);
    expect(parseAlertMessage('not json')).toBeNull();
    expect(parseAlertMessage('[1]')).toBeNull();
  });
});

describe('remembered payees', () => {
  it('keys by the trimmed lower-cased payee and evicts the oldest past the cap', () => {
    let table: Record<string, number> = {};
    table = rememberPayee(table, '  Coffee Shop ', 5);
    expect(table).toEqual({ 'coffee shop': 5 });
    for (let i = 0; i < 300; i++) table = rememberPayee(table, `payee ${i}`, i);
    expect(Object.keys(table)).toHaveLength(300);
    expect(table['coffee shop']).toBeUndefined();
    expect(table['payee 299']).toBe(299);
  });
});

describe('exact money', () => {
  it.each([
    ['12.5', 125000n, '12.50'],
    [0.1, 1000n, '0.10'],
    ['1e2', 1000000n, '100.00'],
    ['0.00015', 2n, '0.00'],
    ['-3.005', -30050n, '-3.00'],
  ])('%j reads as %s units', (value, units, cents) => {
    expect(toUnits(value)).toBe(units);
    expect(unitsToText(units, 2)).toBe(cents);
  });
  it('refuses what is not a number', () => {
    expect(toUnits('abc')).toBeNull();
    expect(toUnits(null)).toBeNull();
  });
});

describe('query parameters', () => {
  it('skip null members and empty texts and join lists with commas', () => {
    expect(
      queryParams({
        from: '2024-05-01',
        to: null,
        accountIds: [1, 2],
        categoryIds: [],
        kind: undefined,
        text: '',
        skip: 0,
        includeVoided: false,
      }),
    ).toEqual({ from: '2024-05-01', accountIds: '1,2', skip: '0', includeVoided: 'false' });
  });
});

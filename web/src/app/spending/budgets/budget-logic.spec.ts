import { describe, expect, it } from 'vitest';
import { BudgetRow } from '../spending-types';
import {
  budgetLabel,
  BudgetScreenRow,
  headerSums,
  isDirty,
  mergeRows,
  parseLimit,
  progressWidth,
  remaining,
  saveMonth,
  screenRow,
} from './budget-logic';

const row = (over: Partial<BudgetRow> = {}): BudgetRow => ({
  CategoryId: 1,
  ParentId: null,
  Name: 'Food',
  SystemKey: null,
  Color: null,
  Limit: null,
  Spent: '0.00',
  Percent: null,
  IsDefault: false,
  ...over,
});
const edited = (over: Partial<BudgetRow>, draft: string, everyMonth?: boolean): BudgetScreenRow => {
  const r = screenRow(row(over));
  return { ...r, draft, everyMonth: everyMonth ?? r.everyMonth };
};

describe('a row built from the engine', () => {
  it('drafts its limit and ticks every month when it has none or its limit is the default', () => {
    expect(screenRow(row({ Limit: '200.00' }))).toMatchObject({ draft: '200', everyMonth: false });
    expect(screenRow(row({ Limit: '12.50', IsDefault: true }))).toMatchObject({
      draft: '12.5',
      everyMonth: true,
    });
    expect(screenRow(row())).toMatchObject({ draft: '', everyMonth: true });
  });
});

describe('dirty rows', () => {
  it.each([
    ['limit 200, draft 200', { Limit: '200.00' }, '200', undefined, false],
    ['limit 200, draft 200.0', { Limit: '200.00' }, '200.0', undefined, false],
    ['limit 200, draft cleared', { Limit: '200.00' }, '', undefined, true],
    ['limit 200, draft blanks', { Limit: '200.00' }, '   ', undefined, true],
    ['limit 200, draft 250', { Limit: '200.00' }, '250', undefined, true],
    ['limit 0 counts as none', { Limit: '0' }, '', undefined, false],
    ['no limit, no draft, box ticked', {}, '', true, false],
    ['no limit, no draft, box cleared', {}, '', false, false],
    ['no limit, draft 50', {}, '50', undefined, true],
    ['draft not a number', { Limit: '10' }, 'ten', undefined, true],
    ['same limit, every month ticked on a month limit', { Limit: '200' }, '200', true, true],
    ['same default limit, every month cleared', { Limit: '200', IsDefault: true }, '200', false, true],
  ])('%s', (_, over, draft, everyMonth, dirty) => {
    expect(isDirty(edited(over, draft, everyMonth))).toBe(dirty);
  });
});

describe('limits typed by the user', () => {
  it.each([
    ['', { kind: 'none' }],
    ['  ', { kind: 'none' }],
    ['150', { kind: 'limit', value: '150.0000' }],
    [' 99.5 ', { kind: 'limit', value: '99.5000' }],
    ['0', { kind: 'invalid' }],
    ['-5', { kind: 'invalid' }],
    ['abc', { kind: 'invalid' }],
    ['1,5', { kind: 'invalid' }],
  ])('%j', (draft, parsed) => {
    expect(parseLimit(draft)).toEqual(parsed);
  });
});

describe('the month a limit is saved for', () => {
  const month = '2025-05';
  it('is every month (null) when a limit is set with every month ticked', () => {
    expect(saveMonth(edited({}, '100', true), parseLimit('100'), month)).toBeNull();
  });
  it('is the month when every month is cleared', () => {
    expect(saveMonth(edited({}, '100', false), parseLimit('100'), month)).toBe(month);
  });
  it('clears the default when a default limit is emptied', () => {
    expect(saveMonth(edited({ Limit: '80', IsDefault: true }, ''), parseLimit(''), month)).toBeNull();
  });
  it('clears only this month when a month limit is emptied', () => {
    expect(saveMonth(edited({ Limit: '80' }, ''), parseLimit(''), month)).toBe(month);
  });
});

describe('rows after an engine answer', () => {
  it('keeps the drafts of other dirty rows and rebuilds the saved one', () => {
    const previous = [edited({ CategoryId: 1, Limit: '10' }, '99'), edited({ CategoryId: 2 }, '40', false)];
    const fresh = [row({ CategoryId: 1, Limit: '99.00' }), row({ CategoryId: 2 })];
    const merged = mergeRows(fresh, previous, 1);
    expect(merged[0]).toMatchObject({ draft: '99', everyMonth: false, Limit: '99.00' });
    expect(merged[1]).toMatchObject({ draft: '40', everyMonth: false });
  });
  it('drops drafts that equal the limit', () => {
    const merged = mergeRows([row({ Limit: '30' })], [edited({ Limit: '20' }, '20')]);
    expect(merged[0].draft).toBe('30');
  });
});

describe('header and row figures', () => {
  it('sums the limits and only the spending of rows with a limit', () => {
    const rows = [
      row({ Limit: '100.40', Spent: '50.30' }),
      row({ Limit: null, Spent: '999' }),
      row({ Limit: '20', Spent: '30.30' }),
    ];
    expect(headerSums(rows)).toEqual({ spent: 81, limit: 120 });
  });
  it('holds the bar to 0..100 and computes what is left', () => {
    expect([progressWidth(null), progressWidth(-3), progressWidth(42.5), progressWidth(180)]).toEqual([
      0, 0, 42.5, 100,
    ]);
    expect(remaining(row({ Limit: '100', Spent: '120.5' }))).toBe('-20.50');
    expect(remaining(row())).toBeNull();
  });
});

describe('row labels', () => {
  const t = (k: string) => k;
  it('puts the parent in front of a subcategory and names system categories by their text', () => {
    const rows = [
      row({ CategoryId: 1, Name: null, SystemKey: 'groceries' }),
      row({ CategoryId: 2, ParentId: 1, Name: 'Organic' }),
      row({ CategoryId: 3, ParentId: 99, Name: 'Orphan' }),
    ];
    expect(rows.map((r) => budgetLabel(r, rows, t))).toEqual(['Groceries', 'Groceries › Organic', 'Orphan']);
  });
});

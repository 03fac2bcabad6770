import { describe, expect, it } from 'vitest';
import { CategoryKind } from '../spending-types';
import {
  changeMark,
  defaultSpan,
  exportOf,
  reportTables,
  TrendCategory,
  withFrom,
  withTo,
} from './report-logic';

const category = (id: number | null, kind: CategoryKind, amounts: string[]): TrendCategory => ({
  CategoryId: id,
  Name: id === null ? null : `c${id}`,
  SystemKey: null,
  Color: null,
  Kind: kind,
  Amounts: amounts,
});

describe('the month range', () => {
  it('defaults to the current month and the eleven before it', () => {
    expect(defaultSpan({ y: 2025, m: 3, d: 9 })).toEqual({ from: '2024-04', to: '2025-03' });
  });
  it.each([
    [
      'From after To moves To',
      withFrom({ from: '2024-10', to: '2025-01' }, '2025-03'),
      { from: '2025-03', to: '2025-03' },
    ],
    [
      'From before To stays',
      withFrom({ from: '2024-10', to: '2025-01' }, '2024-12'),
      { from: '2024-12', to: '2025-01' },
    ],
    [
      'To before From moves From',
      withTo({ from: '2024-10', to: '2025-01' }, '2024-06'),
      { from: '2024-06', to: '2024-06' },
    ],
    [
      'To after From stays',
      withTo({ from: '2024-10', to: '2025-01' }, '2025-02'),
      { from: '2024-10', to: '2025-02' },
    ],
  ])('%s', (_, span, expected) => {
    expect(span).toEqual(expected);
  });
  it('exports from the first day of From to the last day of To', () => {
    expect(exportOf({ from: '2024-02', to: '2025-02' })).toEqual({
      from: '2024-02-01',
      to: '2025-02-28',
      file: 'transactions_2024-02_2025-02.csv',
    });
  });
});

describe('change marks', () => {
  it.each([
    [CategoryKind.Expense, -40n, 'pos'],
    [CategoryKind.Income, -40n, 'neg'],
    [CategoryKind.Expense, 5n, 'neg'],
    [CategoryKind.Income, 5n, 'pos'],
    [CategoryKind.Expense, 0n, ''],
  ])('kind %s, change %s', (kind, change, mark) => {
    expect(changeMark(kind, change)).toBe(mark);
  });
});

describe('category tables', () => {
  it('splits by kind, sorts by total and marks each month against the one before', () => {
    const tables = reportTables({
      Months: [],
      Categories: [
        category(1, CategoryKind.Expense, ['120.00', '80.00', '80.00']),
        category(null, CategoryKind.Expense, ['500.40', '0.00', '0.00']),
        category(2, CategoryKind.Income, ['120.00', '80.00', '100.50']),
      ],
    });
    expect(tables.expense.map((r) => r.category.CategoryId)).toEqual([null, 1]);
    expect(tables.expense[1].cells).toEqual([
      { amount: '120', change: null, mark: '' },
      { amount: '80', change: '-40', mark: 'pos' },
      { amount: '80', change: '0', mark: '' },
    ]);
    expect(tables.expense[1].total).toBe('280');
    expect(tables.income[0].cells[1]).toEqual({ amount: '80', change: '-40', mark: 'neg' });
    expect(tables.income[0].cells[2]).toEqual({ amount: '100', change: '+20', mark: 'pos' });
    expect(tables.income[0].total).toBe('300');
  });
  it('gives empty groups without a report', () => {
    expect(reportTables(null)).toEqual({ income: [], expense: [] });
  });
});

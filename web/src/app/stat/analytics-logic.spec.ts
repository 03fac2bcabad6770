import { describe, expect, it } from 'vitest';
import { PerformancePoint } from './analytics';
import {
  capitalTooltip,
  capitalYears,
  centsText,
  investmentSlices,
  monthInput,
  ordinalDay,
  paneTotals,
  parseMonthInput,
  performanceMessage,
  performanceTooltip,
  toCents,
  upsertPoint,
} from './analytics-logic';

function point(X: number, trading: string, crypto = '0.00', checking = '0.00'): PerformancePoint {
  return {
    X,
    TradingChange: trading,
    TradingValue: '0',
    CryptoChange: crypto,
    CryptoValue: '0',
    CheckingChange: checking,
  };
}

describe('the performance series', () => {
  it('replaces a point of a day it already holds and keeps day order', () => {
    let points = upsertPoint([], point(3, '1'));
    points = upsertPoint(points, point(1, '2'));
    points = upsertPoint(points, point(3, '5'));
    expect(points.map((p) => [p.X, p.TradingChange])).toEqual([
      [1, '2'],
      [3, '5'],
    ]);
  });

  it('sums gains and losses apart, exactly', () => {
    const points = [point(1, '0.10', '-5', '1.00'), point(2, '0.20', '3', '-2.50'), point(3, '-0.05')];
    expect(paneTotals(points, 'TradingChange')).toEqual({ gains: '0.30', losses: '0.05', result: '0.25' });
    expect(paneTotals(points, 'CryptoChange')).toEqual({ gains: '3.00', losses: '5.00', result: '-2.00' });
    expect(paneTotals(points, 'CheckingChange')).toEqual({ gains: '1.00', losses: '2.50', result: '-1.50' });
  });

  it.each([
    ['12.345', 1235n],
    ['-0.005', -1n],
    ['7', 700n],
    ['.5', 50n],
    ['abc', null],
    ['', null],
  ])('reads %j as cents', (text, cents) => {
    expect(toCents(text)).toBe(cents);
  });

  it('writes cents back', () => {
    expect(centsText(-5n)).toBe('-0.05');
    expect(centsText(123456n)).toBe('1234.56');
  });

  it('asks with the zero-based month', () => {
    expect(performanceMessage(2025, 0)).toBe('0:2025');
    expect(parseMonthInput('2025-12')).toEqual({ year: 2025, month: 11 });
    expect(parseMonthInput('2025-13')).toBeNull();
    expect(monthInput(2025, 2)).toBe('2025-03');
  });

  it.each([
    [1, '1st'],
    [2, '2nd'],
    [3, '3rd'],
    [4, '4th'],
    [11, '11th'],
    [12, '12th'],
    [13, '13th'],
    [21, '21st'],
    [22, '22nd'],
    [31, '31st'],
  ])('day %i reads %s', (day, text) => {
    expect(ordinalDay(day)).toBe(text);
  });

  it('tooltips the value, the day and the weekday', () => {
    expect(performanceTooltip('12.50', 2025, 2, 3)).toBe('12.50$/3rd Monday');
  });
});

describe('the capital years', () => {
  it('runs from this year to 2015, this year up to now', () => {
    const now = new Date(2026, 11, 21, 10, 30);
    const years = capitalYears(now);
    expect(years[0].name).toBe('2026');
    expect(years.at(-1)?.name).toBe('2015');
    expect(years).toHaveLength(12);
    expect(years[0].start).toEqual(new Date(2026, 0, 2));
    expect(years[0].end).toEqual(now);
    expect(years[1].end).toEqual(new Date(2025, 11, 31));
  });
});

describe('the investments pie', () => {
  it('sums long and short investments by name and leaves other roles out', () => {
    const { slices, total } = investmentSlices({
      a: { Role: 5, Value: 100.1, Symbol: 'SPY' },
      b: { Role: 6, Value: '0.2', Symbol: 'SPY' },
      c: { Role: 5, Value: 300, Name: 'Gold' },
      d: { Role: 1, Value: 999, Symbol: 'EURUSD' },
      e: { Role: 6, Value: 50 },
    });
    expect(slices).toEqual([
      { name: 'Gold', value: 300 },
      { name: 'SPY', value: 100.3 },
      { name: 'e', value: 50 },
    ]);
    expect(total).toBe('450.30');
  });
});

import { describe, expect, it } from 'vitest';
import { favoriteIds, formatRate, rateAge, rateKpis, spreadPercent } from './rates-logic';

describe('formatRate', () => {
  it.each([
    [null, '--'],
    ['', '--'],
    [0, '0.00'],
    [65432.129, '65432.13'],
    [123.4567, '123.457'],
    [123.4, '123.40'],
    [1.08456789, '1.08457'],
    [1.5, '1.5000'],
    [0.0123456, '0.012346'],
    [0.00001234, '0.00001234'],
    ['2.5', '2.5000'],
  ])('%j shows %j', (value, text) => {
    expect(formatRate(value)).toBe(text);
  });
});

describe('spreadPercent', () => {
  it.each([
    [{ Id: 1, Symbol: 'A', Ratebid: 99, Rateask: 101 }, 2],
    [{ Id: 1, Symbol: 'A', Ratebid: 101, Rateask: 99 }, 0],
    [{ Id: 1, Symbol: 'A', Ratebid: 1, Rateask: null }, null],
    [{ Id: 1, Symbol: 'A', Ratebid: 0, Rateask: 0 }, null],
  ])('%j is %j', (rate, percent) => {
    expect(spreadPercent(rate)).toBe(percent);
  });
});

describe('rateAge', () => {
  const now = Date.parse('2026-01-10T12:00:00Z');
  it.each([
    ['2026-01-10T11:59:58Z', 'just now'],
    ['2026-01-10T11:59:30Z', '{n}s ago'],
    ['2026-01-10T11:30:00Z', '{n}m ago'],
    ['2026-01-10T02:00:00Z', '{n}h ago'],
    ['2026-01-05T12:00:00Z', '{n}d ago'],
  ])('%s is %s', (value, key) => {
    expect(rateAge(value, now)).toMatchObject({ key });
  });
  it('shows the date from a week on', () => {
    expect(rateAge('2026-01-01T00:00:00Z', now)).toHaveProperty('date');
  });
});

describe('rateKpis', () => {
  it('counts, averages spreads over active rates and finds the tightest', () => {
    const now = Date.parse('2026-01-10T12:00:00Z');
    const kpis = rateKpis(
      [
        { Id: 1, Symbol: 'EURUSD', Ratebid: 99, Rateask: 101, Typ: 0, Lastupdate: '2026-01-10T11:00:00Z' },
        { Id: 2, Symbol: 'XAUUSD', Ratebid: 199, Rateask: 201, Typ: 1, Lastupdate: '2026-01-01T00:00:00Z' },
        { Id: 3, Symbol: 'OLD', Ratebid: 1, Rateask: 2, Typ: 1, Retired: true },
      ],
      now,
    );
    expect(kpis).toMatchObject({
      total: 3,
      active: 2,
      retired: 1,
      byKind: { 0: 1, 1: 2 },
      averageSpreadPercent: 1.5,
      tightest: { symbol: 'XAUUSD', percent: 1 },
      fresh: 1,
      stale: 2,
    });
  });
});

describe('favoriteIds', () => {
  it.each([
    ['[1,2]', [1, 2]],
    ['{"ids":[3]}', [3]],
    ['broken', []],
    [null, []],
  ])('%j gives %j', (text, ids) => {
    expect(favoriteIds(text)).toEqual(ids);
  });
});

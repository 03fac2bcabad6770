import { describe, expect, it } from 'vitest';
import { dealMetrics, filterRows, NO_FILTERS } from './deal-metrics';
import { exportName, POSITION_COLUMNS, positionCells, toCsv } from './deals-export';
import {
  assetClass,
  canClose,
  dealTypeName,
  formatDuration,
  isPending,
  LatestRequest,
  mapExchangeSymbol,
  periodRange,
  priceDigits,
  roleName,
  signalText,
} from './trading-rules';
import type { ClosedPosition } from './trading-types';

function pos(profit: string, extra: Partial<ClosedPosition> = {}): ClosedPosition {
  return {
    PositionId: '1',
    Account: '70358000',
    Broker: 'Demo',
    Symbol: 'EURUSD',
    Type: 0,
    Lots: '0.10',
    OpenTime: '2026-12-01T10:00:00',
    OpenPrice: '1.10000',
    CloseTime: '2026-12-01T12:30:00',
    ClosePrice: '1.10100',
    Profit: profit,
    Commission: '0',
    Swap: '0',
    Fee: '0',
    CloseReason: '',
    Magic: '',
    Comment: '',
    ...extra,
  };
}

describe('asset classes', () => {
  it.each([
    ['XAUUSD', 'metal'],
    ['GOLD.m', 'metal'],
    ['BTCUSD', 'crypto'],
    ['PEPEUSDT_PERP', 'crypto'],
    ['USOIL', 'energy'],
    ['US500.cash', 'index'],
    ['GER40', 'index'],
    ['EURUSD', 'fx'],
    ['gbpjpy.pro', 'fx'],
    ['AAPL', 'other'],
    ['', 'other'],
  ])('%s is %s', (symbol, cls) => expect(assetClass(symbol)).toBe(cls));
});

describe('position roles', () => {
  it.each([
    [0, 'RegularTrail'],
    [3, 'PendingLimit'],
    [11, 'PendingPriceAlert'],
    [5, '5'],
    [42, '42'],
  ])('role %s reads %s', (role, name) => expect(roleName(role)).toBe(name));

  it('tells pending orders and positions that cannot be closed', () => {
    expect(isPending({ Role: 4 })).toBe(true);
    expect(isPending({ Role: 0, Kind: 'PendingOrder' })).toBe(true);
    expect(isPending({ Role: 9 })).toBe(false);
    expect(canClose({ Role: 5 })).toBe(false);
    expect(canClose({ Role: 'ShortInvestment' })).toBe(false);
    expect(canClose({ Role: 0 })).toBe(true);
  });
});

describe('signal text and symbols', () => {
  it('writes the signal as one JSON object', () => {
    const text = signalText(
      { Symbol: 'EURUSD', Type: 1, OpenPrice: '1.1', StopLoss: '1.2', TakeProfit: '1.0', Lots: '0.5' },
      new Date(Date.UTC(2026, 11, 21, 7, 5, 9)),
    );
    expect(JSON.parse(text)).toEqual({
      s: 'EURUSD',
      t: '2026-12-21T07:05',
      d: 'S',
      e: 1.1,
      sl: 1.2,
      tp: 1,
      v: 0.5,
      eq: 0,
    });
  });
  it.each([
    ['XBTUSDTM', 'BTCUSDT'],
    ['XBTUSDM', 'BTCUSD'],
    ['ETHUSDTM', 'ETHUSDT'],
    ['BTC-USDT', 'BTC-USDT'],
  ])('%s maps to %s', (from, to) => expect(mapExchangeSymbol(from)).toBe(to));
});

describe('formatting', () => {
  it.each([
    [0, 'BUY'],
    [2, 'BALANCE'],
    [7, 'COMMISSION'],
    [12, 'TYPE 12'],
  ])('deal type %s is %s', (t, name) => expect(dealTypeName(t)).toBe(name));

  it.each([
    ['USDJPY', 150.1, 2],
    ['BTCUSD', 40000, 2],
    ['EURUSD', 1.1, 5],
    ['XAUUSD', 2400, 2],
    ['XAGUSD', 30, 5],
  ])('%s at %s shows %s decimals', (s, p, d) => expect(priceDigits(s, p)).toBe(d));

  it.each([
    [0, '0s'],
    [45, '45s'],
    [60, '1m'],
    [200, '3m 20s'],
    [7500, '2h 5m'],
    [3 * 86400 + 4 * 3600 + 59, '3d 4h'],
  ])('%s seconds read %s', (s, text) => expect(formatDuration(s)).toBe(text));
});

describe('metrics', () => {
  it('reads infinity when there is profit but no loss', () => {
    const m = dealMetrics([pos('120')]);
    expect(m.profitFactor).toBe('∞');
    expect(m.payoffRatio).toBe('99.99');
  });
  it('reads 0.00 with neither profit nor loss', () => {
    const m = dealMetrics([pos('0'), pos('0')]);
    expect(m.profitFactor).toBe('0.00');
    expect(m.payoffRatio).toBe('0.00');
    expect(m.breakEven).toBe(2);
    expect(dealMetrics([]).winRate).toBe('0.00');
  });
  it('sums the net of every trade exactly', () => {
    const m = dealMetrics([
      pos('0.10', { Commission: '-0.05', Swap: '0.05' }),
      pos('0.20', { Type: 1 }),
      pos('-0.30', { Fee: '-0.01', Type: 1 }),
    ]);
    expect(m.netProfit).toBe('-0.01');
    expect(m.grossProfit).toBe('0.30');
    expect(m.grossLoss).toBe('0.31');
    expect(m.profitFactor).toBe('0.97');
    expect(m.winRate).toBe('66.67');
    expect(m.averageWin).toBe('0.15');
    expect(m.payoffRatio).toBe('0.48');
    expect(m.longCount).toBe(1);
    expect(m.shortWinRate).toBe('50.00');
    expect(m.bestTrade).toEqual({ symbol: 'EURUSD', net: '0.20' });
    expect(m.totalLots).toBe('0.30');
  });
});

describe('metrics past the fast range', () => {
  it('sums huge books exactly with big integers', () => {
    const m = dealMetrics([pos('900000000000.01'), pos('900000000000.02')]);
    expect(m.netProfit).toBe('1800000000000.03');
    expect(m.grossProfit).toBe('1800000000000.03');
  });
});

describe('periods and filters', () => {
  const now = new Date(2026, 2, 31, 15, 20);
  it.each([
    ['today', { from: '2026-03-31T00:00:00' }],
    ['week', { from: '2026-03-24T00:00:00' }],
    ['month', { from: '2026-02-28T00:00:00' }],
    ['year', { from: '2025-03-31T00:00:00' }],
    ['all', {}],
  ] as const)('%s', (key, range) => expect(periodRange(key, now)).toEqual(range));
  it('runs a custom period to the day after its end', () => {
    expect(periodRange('custom', now, { start: new Date(2026, 0, 5), end: new Date(2026, 0, 31) })).toEqual({
      from: '2026-01-05T00:00:00',
      to: '2026-02-01T00:00:00',
    });
  });
  it('filters by direction, outcome by net, account and symbol', () => {
    const rows = [
      pos('5', { Symbol: 'XAUUSD' }),
      pos('1', { Type: 1, Commission: '-2' }),
      pos('-1', { Account: 'B' }),
    ];
    expect(filterRows(rows, { ...NO_FILTERS, direction: 'sell' })).toHaveLength(1);
    expect(filterRows(rows, { ...NO_FILTERS, outcome: 'loss' })).toHaveLength(2);
    expect(filterRows(rows, { ...NO_FILTERS, account: 'B' })).toHaveLength(1);
    expect(filterRows(rows, { ...NO_FILTERS, symbol: 'xau' })).toHaveLength(1);
  });
});

describe('answers of older requests', () => {
  it('are told apart from the latest', () => {
    const r = new LatestRequest();
    const month = r.next();
    const year = r.next();
    expect(r.isCurrent(month)).toBe(false);
    expect(r.isCurrent(year)).toBe(true);
  });
});

describe('export', () => {
  it('writes quoted texts and CRLF lines with the positions columns', () => {
    const csv = toCsv(POSITION_COLUMNS, [positionCells(pos('1.5', { Comment: 'say "hi"' }))]);
    const [head, row, end] = csv.split('\r\n');
    expect(head.split(',')).toHaveLength(19);
    expect(head.startsWith('"PositionId","Account"')).toBe(true);
    expect(row).toContain('"BUY",0.1,"2026-12-01T10:00:00",1.1,');
    expect(row).toContain('"2h 30m",1.5,0,0,0,1.5,');
    expect(row.endsWith('"say ""hi"""')).toBe(true);
    expect(end).toBe('');
  });
  it('names the file after the view, period and day', () => {
    expect(exportName('Deals', 'month', new Date(2026, 11, 1), 'csv')).toBe(
      'Deals_History_1Month_2026-12-01.csv',
    );
  });
});

import { describe, expect, it } from 'vitest';
import type { Bot, BotOrder } from './bots-api';
import {
  DEFAULT_SORTS,
  alertRequests,
  clickSort,
  confluenceLabels,
  edgeBarWidth,
  forecastQuery,
  ladder,
  largestEdge,
  plansFor,
  sortOrders,
  strategyBucket,
  strategyText,
} from './order-figures';

let nextId = 1;
const order = (over: Partial<BotOrder>): BotOrder =>
  ({
    Id: nextId++,
    Symbol: 'XAUUSD',
    Strategy: 'default',
    OrderType: 'Buy',
    Direction: 'long',
    Edge: '+0.5',
    Entry: 2400,
    SL: 2390,
    TP: 2420,
    ...over,
  }) as BotOrder;

describe('strategy buckets', () => {
  it.each([
    ['recommend-global', 'global'],
    ['SmartM', 'graph'],
    ['graph', 'graph'],
    ['Python', 'python'],
    ['brevantpy-stats', 'python'],
    ['opt', 'python'],
    ['default', 'default'],
    ['Chart TS', 'default'],
    ['swing', null],
    ['', null],
  ])('%j is %j', (strategy, bucket) => expect(strategyBucket(strategy)).toBe(bucket));

  it('shows default as Chart and no strategy as unknown', () => {
    expect(strategyText('default')).toBe('Chart');
    expect(strategyText('python')).toBe('python');
    expect(strategyText('')).toBe('unknown');
  });
});

describe('edge bars', () => {
  it.each([
    ['+1', 2, 50, 25],
    ['-2', 2, 50, 50],
    ['3', 2, 50, 50],
    ['', 2, 50, 0],
    ['0.5', 1, 100, 50],
    ['0.5', 0, 100, 0],
  ])('edge %j on scale %d of %d is %d wide', (edge, scale, full, width) =>
    expect(edgeBarWidth({ Edge: edge }, scale, full)).toBe(width),
  );

  it('finds the largest absolute edge', () => {
    expect(largestEdge([{ Edge: '+0.4' }, { Edge: '-1.5' }, { Edge: '' }])).toBe(1.5);
    expect(largestEdge([])).toBe(0);
  });
});

describe('confluence labels', () => {
  it('names the other slots with an order in the same direction on the same symbol', () => {
    const mine = order({ Strategy: 'default' });
    const orders = [
      mine,
      order({ Strategy: 'global', Symbol: 'xauusd' }),
      order({ Strategy: 'python', OrderType: 'BuyLimit', Direction: 'short' }),
      order({ Strategy: 'graph' }),
      order({ Strategy: 'chart' }),
      order({ Strategy: 'python', Symbol: 'EURUSD' }),
    ];
    expect(confluenceLabels(mine, orders)).toEqual(['SmartM', 'Global']);
    expect(confluenceLabels(orders[2], orders)).toEqual([]);
  });
});

describe('sorting', () => {
  const orders = [
    order({ Id: 1, Symbol: 'XAUUSD', Edge: '0.2', Entry: 3 }),
    order({ Id: 2, Symbol: 'EURUSD', Edge: '' }),
    order({ Id: 3, Symbol: 'XAUUSD', Edge: '1.1', Entry: 1 }),
    order({ Id: 4, Symbol: 'EURUSD', Edge: '-0.3' }),
  ];

  it('sorts by symbol, then by edge with the edgeless last', () => {
    expect(sortOrders(orders, DEFAULT_SORTS).map((o) => o.Id)).toEqual([4, 2, 3, 1]);
  });

  it('puts a clicked column first and flips it on the next click', () => {
    const byEntry = clickSort(DEFAULT_SORTS, 'Entry');
    expect(byEntry).toEqual([{ field: 'Entry', order: 1 }, ...DEFAULT_SORTS]);
    expect(clickSort(byEntry, 'Entry')[0]).toEqual({ field: 'Entry', order: -1 });
    expect(clickSort(DEFAULT_SORTS, 'Edge')).toEqual([
      { field: 'Edge', order: -1 },
      { field: 'Symbol', order: 1 },
    ]);
    expect(sortOrders(orders, clickSort(DEFAULT_SORTS, 'Edge')).map((o) => o.Id)).toEqual([3, 1, 4, 2]);
  });
});

describe('alert requests', () => {
  it('takes the selected orders with a symbol and an entry', () => {
    const picked = [
      order({ Symbol: 'XAUUSD', Entry: 2400.5, Direction: 'long' }),
      order({ Symbol: '', Entry: 1 }),
      order({ Symbol: 'EURUSD', Entry: null as unknown as number }),
    ];
    expect(alertRequests(picked)).toEqual([{ Symbol: 'XAUUSD', Price: 2400.5, Direction: 'long' }]);
    expect(alertRequests([])).toEqual([]);
  });
});

describe('trade plans', () => {
  it('places a long ladder in percent of its span', () => {
    expect(ladder({ SL: 2390, Entry: 2400, TP: 2440 })).toEqual({
      sl: 0,
      entry: 20,
      tp: 100,
      risk: { from: 0, width: 20 },
      reward: { from: 20, width: 80 },
    });
  });

  it('places a short ladder the other way round', () => {
    const l = ladder({ SL: 110, Entry: 100, TP: 80 })!;
    expect(l.sl).toBe(100);
    expect(l.tp).toBe(0);
    expect(l.risk.from).toBeCloseTo(66.667, 2);
    expect(l.reward).toEqual({ from: 0, width: l.entry });
  });

  it.each([
    [{ SL: 1, Entry: 1, TP: 1 }],
    [{ SL: null, Entry: 1, TP: 2 }],
    [{ SL: Number.NaN, Entry: 1, TP: 2 }],
  ])('has no ladder for %j', (levels) => expect(ladder(levels as BotOrder)).toBeNull());

  it('lists a symbol’s plans by edge, largest first', () => {
    const orders = [
      order({ Id: 10, Edge: '0.1' }),
      order({ Id: 11, Edge: '' }),
      order({ Id: 12, Edge: '-2', Symbol: 'xauusd' }),
      order({ Id: 13, Edge: '1.4' }),
      order({ Id: 14, Symbol: 'EURUSD' }),
    ];
    expect(plansFor('XAUUSD', orders).map((o) => o.Id)).toEqual([13, 10, 12, 11]);
  });

  it('opens the forecast on the timeframe of the symbol’s bot, H1 without one', () => {
    const bots = [{ Id: 1, Symbol: { Name: 'XAUUSD' }, Timeframe: 'M5' } as Bot];
    expect(forecastQuery('xauusd', bots)).toEqual({ symbol: 'xauusd', timeframe: 'PERIOD_M30' });
    expect(forecastQuery('EURUSD', bots)).toEqual({ symbol: 'EURUSD', timeframe: 'PERIOD_H1' });
  });
});

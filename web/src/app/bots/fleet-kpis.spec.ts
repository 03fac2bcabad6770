import { describe, expect, it } from 'vitest';
import type { Bot, BotOrder, StrategySettings } from './bots-api';
import type { SlotKey, SlotStatus } from './bots-logic';
import { fleetKpis } from './fleet-kpis';

const bot = (Id: number, Name: string, Retired = false): Bot => ({
  Id,
  Symbol: { Name },
  Timeframe: 'H1',
  RiskBuy: 2,
  RiskSell: 2,
  LotsByRisk: true,
  Retired,
  Adviser: null,
});
const record = (BotId: number, over: Partial<StrategySettings>): StrategySettings => ({
  BotId,
  ScheduleEnabled: true,
  Default: false,
  Python: false,
  Graph: false,
  Global: false,
  ...over,
});
const order = (Symbol: string, Direction: string, Edge: string, OrderType = 'Limit'): BotOrder =>
  ({ Symbol, Direction, Edge, OrderType }) as BotOrder;

describe('fleet KPIs', () => {
  const bots = [bot(1, 'XAUUSD'), bot(2, 'EURUSD'), bot(3, 'BTCUSD'), bot(4, 'US30', true)];
  const statuses: Record<string, SlotStatus> = {
    'XAUUSD:default': 'ok',
    'XAUUSD:python': 'error',
    'EURUSD:graph': 'running',
    // A retired bot's slots do not count.
    'US30:default': 'error',
  };
  const status = (b: Bot, slot: SlotKey) => statuses[`${b.Symbol.Name}:${slot}`] ?? null;

  it('counts armed bots and strategies only with the master switch on', () => {
    const settings = {
      1: record(1, { Default: true, Python: true }),
      2: record(2, { ScheduleEnabled: false, Graph: true }),
      3: record(3, {}),
      4: record(4, { Default: true }),
    };
    const k = fleetKpis(bots, settings, status, [], {});
    expect([k.active, k.retired, k.armedBots, k.armedStrategies, k.armedPercent]).toEqual([3, 1, 1, 2, 33]);
    expect([k.running, k.ok, k.failed, k.okPercent]).toEqual([1, 1, 1, 50]);
  });

  it.each([
    ['no bots', [], 0],
    ['only retired bots', [bot(9, 'X', true)], 0],
  ])('with %s the armed share is 0', (_, list, pct) => {
    expect(fleetKpis(list, {}, () => null, [], {}).armedPercent).toBe(pct);
  });

  it('a bot whose record could not be read counts as all off', () => {
    const k = fleetKpis([bot(1, 'XAUUSD')], {}, () => null, [], {});
    expect([k.armedBots, k.armedStrategies]).toEqual([0, 0]);
  });

  it('reads directions, symbols and edges of the orders', () => {
    const orders = [
      order('XAUUSD', 'long', '+1.5'),
      order('xauusd', 'short', '-2.54', 'BuyLimit'),
      order('EURUSD', 'long', 'edge 0.8'),
      order('BTCUSD', '', 'n/a', 'SellStop'),
    ];
    const k = fleetKpis([], {}, () => null, orders, {});
    expect([k.orders, k.longs, k.shorts, k.longPercent, k.symbols]).toEqual([4, 2, 2, 50, 3]);
    expect(k.best).toEqual({ symbol: 'XAUUSD', edge: 1.5 });
    expect(k.largestEdge).toBe(2.54);
  });

  it('has no best order without a positive edge', () => {
    const k = fleetKpis([], {}, () => null, [order('X', 'short', '-1')], {});
    expect([k.best, k.largestEdge, k.longPercent]).toEqual([null, 1, 0]);
  });

  it('sums the calls and turns of the day and has no ok share without finished runs', () => {
    const k = fleetKpis([], {}, () => null, [], {
      XAUUSD: { Calls: 3, Turns: 5 },
      EURUSD: { Calls: 1, Turns: 1 },
    });
    expect([k.calls, k.turns, k.okPercent]).toEqual([4, 6, 0]);
  });
});

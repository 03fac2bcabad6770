import { describe, expect, it } from 'vitest';
import {
  bookUpdate,
  DelayedOnce,
  exposureGauge,
  exposureTable,
  FrameBatcher,
  gaugeTitle,
  LivePosition,
  PositionBook,
  TREND_LENGTH,
} from './dashboard-logic';

const row = (ticket: string, extra: Partial<LivePosition> = {}): LivePosition => ({
  Ticket: ticket,
  Symbol: 'EURUSD',
  Type: 0,
  Lots: '0.10',
  OpenPrice: '1.1',
  Profit: '5.00',
  AccountName: 'B',
  ...extra,
});

describe('position book', () => {
  it('replaces on type 6, merges by ticket on 3 and 4, removes on 5', () => {
    const book = new PositionBook();
    book.apply([bookUpdate(6, [row('1'), row('2')])!]);
    book.apply([bookUpdate(4, { Ticket: '1', Profit: '7.00' })!]);
    expect(book.list().find((r) => r.Ticket === '1')).toMatchObject({ Symbol: 'EURUSD', Profit: '7.00' });
    expect(book.apply([bookUpdate(5, { Ticket: '2' })!])).toBe(true);
    expect(book.list().map((r) => r.Ticket)).toEqual(['1']);
  });
  it('leaves the rows alone for a type 5 of a ticket it does not hold', () => {
    const book = new PositionBook();
    book.apply([bookUpdate(6, [row('1')])!]);
    expect(book.apply([bookUpdate(5, '99')!])).toBe(false);
    expect(book.list()).toHaveLength(1);
  });
  it('keeps at most twenty profit values per symbol', () => {
    const book = new PositionBook();
    for (let i = 0; i < 30; i++) book.apply([bookUpdate(3, row('1', { Profit: String(i) }))!]);
    expect(book.trend('EURUSD')).toHaveLength(TREND_LENGTH);
    expect(book.trend('EURUSD').at(-1)).toBe(29);
  });
  it('ignores frames it cannot read', () => {
    expect(bookUpdate(6, 'x')).toBeNull();
    expect(bookUpdate(4, { Profit: 1 })).toBeNull();
    expect(bookUpdate(14, {})).toBeNull();
  });
});

describe('timing', () => {
  it('hands updates over once per frame', () => {
    const frames: (() => void)[] = [];
    const flushed: number[][] = [];
    const b = new FrameBatcher<number>(
      (items) => flushed.push(items),
      (cb) => frames.push(cb),
    );
    b.push(1);
    b.push(2);
    expect(frames).toHaveLength(1);
    frames.shift()!();
    b.push(3);
    frames.shift()!();
    expect(flushed).toEqual([[1, 2], [3]]);
  });
  it('schedules a refresh only when none is waiting', () => {
    const timers: { cb: () => void; ms: number }[] = [];
    let runs = 0;
    const d = new DelayedOnce(
      () => runs++,
      600,
      (cb, ms) => timers.push({ cb, ms }),
    );
    d.request();
    d.request();
    expect(timers).toEqual([expect.objectContaining({ ms: 600 })]);
    timers[0].cb();
    d.request();
    expect(timers).toHaveLength(2);
    expect(runs).toBe(1);
  });
});

describe('net exposure', () => {
  it('nets lots by side and sorts by account, then symbol', () => {
    const rows = exposureTable([
      row('1', { AccountName: 'B', Symbol: 'XAUUSD', Lots: '0.30', Profit: '-2' }),
      row('2', { AccountName: 'B', Symbol: 'XAUUSD', Type: 1, Lots: '0.10', Profit: '1' }),
      row('3', { AccountName: 'A', Symbol: 'GBPUSD' }),
      row('4', { AccountName: 'A', Kind: 'PendingOrder' }),
    ]);
    expect(rows).toEqual([
      { account: 'A', symbol: 'GBPUSD', count: 1, netLots: 0.1, netProfit: 5 },
      { account: 'B', symbol: 'XAUUSD', count: 2, netLots: 0.2, netProfit: -1 },
    ]);
  });
  it('sums gainers and losers as a share of the balance', () => {
    const g = exposureGauge([row('1', { Profit: '50' }), row('2', { Profit: '-25', Swap: '-5' })], 1000);
    expect(g).toEqual({ gainers: 5, losers: -3 });
    expect(gaugeTitle('Gainers: ', g.gainers)).toBe('Gainers: 5.0%');
  });
});

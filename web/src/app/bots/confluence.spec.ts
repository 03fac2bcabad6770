import { describe, expect, it } from 'vitest';
import type { Bot, BotOrder } from './bots-api';
import { NONE_COLOUR, cellColour, confluenceMatrix } from './confluence';

const bot = (Id: number, symbol: string, over: Partial<Bot> = {}): Bot =>
  ({ Id, Symbol: { Name: symbol }, Timeframe: 'H1', Retired: false, ...over }) as Bot;
let nextId = 1;
const order = (
  Symbol: string,
  Strategy: string,
  Edge: string,
  Direction = 'long',
  OrderType = 'Buy',
): BotOrder => ({ Id: nextId++, Symbol, Strategy, Edge, Direction, OrderType }) as BotOrder;

describe('confluence matrix', () => {
  it('keeps the largest signed edge per slot and counts every order', () => {
    const [row] = confluenceMatrix(
      [bot(1, 'XAUUSD')],
      [order('XAUUSD', 'python', '+1.5'), order('xauusd', 'brevantpy-stats', '2.5', 'short', 'Sell')],
    );
    const stats = row.cells[1];
    expect(stats).toMatchObject({ slot: 'python', edge: -2.5, count: 2, kind: 'short', text: '-2.5' });
    expect(row.cells[0]).toMatchObject({ slot: 'default', edge: 0, count: 0, kind: 'none', text: '–' });
    expect(row.consensus).toMatchObject({ slot: null, edge: -2.5, count: 2, kind: 'short' });
  });

  it.each([
    ['BuyLimit', 'short', -1],
    ['SellStop', '', -1],
    ['Buy', 'long', 1],
    ['Buy', 'bearish', -1],
  ])('an order of type %s and direction %j signs its edge %d', (type, direction, sign) => {
    const [row] = confluenceMatrix([bot(1, 'EURUSD')], [order('EURUSD', 'chart', '1.2', direction, type)]);
    expect(row.cells[0].edge).toBe(1.2 * sign);
  });

  it('keeps the earlier order on a tie of magnitude', () => {
    const [row] = confluenceMatrix(
      [bot(1, 'EURUSD')],
      [order('EURUSD', 'graph', '1.0'), order('EURUSD', 'smartm', '1.0', 'short', 'Sell')],
    );
    expect(row.cells[2]).toMatchObject({ edge: 1, count: 2, kind: 'long', text: '+1.0' });
  });

  it('counts an order without an edge but shows no signal for it', () => {
    const [row] = confluenceMatrix([bot(1, 'EURUSD')], [order('EURUSD', 'global', '')]);
    expect(row.cells[3]).toMatchObject({ edge: 0, count: 1, kind: 'none', colour: NONE_COLOUR });
  });

  it('scales slot cells by the largest slot edge and consensus by the largest sum', () => {
    const rows = confluenceMatrix(
      [bot(1, 'XAUUSD'), bot(2, 'EURUSD'), bot(3, 'GBPUSD', { Retired: true })],
      [
        order('XAUUSD', 'chart', '2'),
        order('XAUUSD', 'global', '2'),
        order('EURUSD', 'chart', '1'),
        order('GBPUSD', 'chart', '9'),
        order('EURUSD', 'swing', '9'),
      ],
    );
    expect(rows.map((r) => r.symbol)).toEqual(['XAUUSD', 'EURUSD']);
    expect(rows[0].cells[0].intensity).toBe(1);
    expect(rows[1].cells[0].intensity).toBe(0.5);
    expect(rows[0].consensus).toMatchObject({ edge: 4, count: 2, intensity: 1, text: '+4.0' });
    expect(rows[1].consensus.intensity).toBe(0.25);
    expect(rows[1].consensus.colour).toBe('rgba(25, 135, 84, 0.335)');
  });

  it('leaves bots without a symbol out and gives no rows without bots', () => {
    expect(confluenceMatrix([bot(1, '')], [order('XAUUSD', 'chart', '1')])).toEqual([]);
    expect(confluenceMatrix([], [])).toEqual([]);
  });
});

describe('cell colour', () => {
  it.each([
    ['long', 1, 'rgba(25, 135, 84, 0.800)'],
    ['long', 0, 'rgba(25, 135, 84, 0.180)'],
    ['short', 0.5, 'rgba(220, 53, 69, 0.490)'],
    ['none', 0.7, 'rgba(128,128,128,0.10)'],
  ] as const)('%s at %d is %s', (kind, intensity, colour) =>
    expect(cellColour(kind, intensity)).toBe(colour),
  );
});

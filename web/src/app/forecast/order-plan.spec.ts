import { describe, expect, it } from 'vitest';
import {
  OrderForm,
  initialForm,
  orderEstimate,
  orderNotes,
  orderProblem,
  placeOrderBody,
  sideAndKind,
} from './order-plan';

const buyLimit: OrderForm = {
  market: 'spot',
  side: 'buy',
  kind: 'limit',
  symbol: 'ETH-USDT',
  price: 100,
  volume: 1,
  stopLoss: null,
  takeProfit: null,
  leverage: 1,
  crossMargin: true,
};

describe('orderProblem', () => {
  const cases: [string, Partial<OrderForm>, string | null][] = [
    ['a plain buy limit', {}, null],
    ['no symbol', { symbol: '  ' }, 'Symbol is required'],
    ['no volume', { volume: null }, 'Volume must be greater than zero'],
    ['a negative volume', { volume: -1 }, 'Volume must be greater than zero'],
    ['no price', { price: 0 }, 'Price must be greater than zero'],
    ['a market order needs no price', { kind: 'market', price: null }, null],
    ['buy stop loss above', { stopLoss: 105 }, 'Stop loss must be below the entry price'],
    ['buy stop loss at the entry', { stopLoss: 100 }, 'Stop loss must be below the entry price'],
    ['the same stop loss on a market order', { kind: 'market', stopLoss: 105 }, null],
    ['sell stop loss below', { side: 'sell', stopLoss: 95 }, 'Stop loss must be above the entry price'],
    ['buy take profit below', { takeProfit: 95 }, 'Take profit must be above the entry price'],
    [
      'sell take profit above',
      { side: 'sell', takeProfit: 105 },
      'Take profit must be below the entry price',
    ],
    ['a sell with both on the right sides', { side: 'sell', stopLoss: 105, takeProfit: 90 }, null],
    ['the symbol is checked first', { symbol: '', volume: 0, price: 0 }, 'Symbol is required'],
    ['the volume before the price', { volume: 0, price: 0 }, 'Volume must be greater than zero'],
    [
      'futures with only a stop loss',
      { market: 'futures', symbol: 'XBTUSDTM', stopLoss: 95 },
      'Set both stop loss and take profit, or neither',
    ],
    [
      'futures market with only a take profit',
      { market: 'futures', kind: 'market', takeProfit: 105 },
      'Set both stop loss and take profit, or neither',
    ],
    ['a futures stop entry with one side only', { market: 'futures', kind: 'stop', stopLoss: 95 }, null],
    ['futures with both', { market: 'futures', stopLoss: 95, takeProfit: 110 }, null],
  ];
  it.each(cases)('%s', (_name, change, expected) => {
    expect(orderProblem({ ...buyLimit, ...change })).toBe(expected);
  });
});

describe('orderNotes', () => {
  it.each([
    [{ stopLoss: 95 }, true, ['KuCoin cannot attach SL/TP to a spot order: set them once it has filled.']],
    [{}, true, []],
    [
      { market: 'futures', kind: 'stop', takeProfit: 110 },
      true,
      ['KuCoin cannot attach SL/TP to a futures stop entry: set them once it has triggered.'],
    ],
    [
      { market: 'futures' },
      false,
      ['Contract not found in the KuCoin catalogue: the estimate uses the raw volume.'],
    ],
  ] as [Partial<OrderForm>, boolean, string[]][])('%o', (change, found, expected) => {
    expect(orderNotes({ ...buyLimit, ...change }, found)).toEqual(expected);
  });
});

describe('initial values', () => {
  it.each([
    ['BuyLimit', 'Long', 'buy', 'limit'],
    ['SELL_STOP_LIMIT', '', 'sell', 'stop'],
    ['', 'long', 'buy', 'market'],
    ['Market', 'Short', 'sell', 'market'],
    ['Buy Limit', 'short', 'buy', 'limit'],
  ])('%s / %s is a %s %s', (type, direction, side, kind) => {
    expect(sideAndKind(type, direction)).toEqual({ side, kind });
  });

  it('takes futures for a sell, spot for a buy, spot when no contract exists', () => {
    const plan = { symbol: 'BTCUSD', orderType: 'BuyLimit', direction: 'Long', entry: 90000 };
    const both = initialForm(plan, ['BTC-USDT'], ['XBTUSDTM']);
    expect([both.market, both.symbol, both.price, both.volume]).toEqual(['spot', 'BTC-USDT', 90000, null]);
    expect(initialForm({ ...plan, orderType: 'SellLimit' }, ['BTC-USDT'], ['XBTUSDTM']).market).toBe(
      'futures',
    );
    expect(initialForm({ ...plan, orderType: 'SellLimit' }, ['BTC-USDT'], []).market).toBe('spot');
    expect(initialForm(plan, [], ['XBTUSDTM']).symbol).toBe('XBTUSDTM');
  });

  it('sends market orders at price 0 and leaves unset levels out', () => {
    const body = placeOrderBody({ ...buyLimit, kind: 'market', symbol: ' eth-usdt ', stopLoss: 0 });
    expect(body).toEqual({
      Market: 'Spot',
      Symbol: 'ETH-USDT',
      Side: 'buy',
      Kind: 'market',
      Price: 0,
      Quantity: 1,
      StopLoss: null,
      TakeProfit: null,
      Leverage: null,
      CrossMargin: true,
    });
  });
});

describe('orderEstimate', () => {
  it('rounds a linear contract down to whole lots: 0.0105 at 0.001 is 10 contracts', () => {
    const f: OrderForm = { ...buyLimit, market: 'futures', symbol: 'XBTUSDTM', volume: 0.0105, price: 90000 };
    const e = orderEstimate({ ...f, stopLoss: 89000, takeProfit: 93000 }, null, null, {
      Symbol: 'XBTUSDTM',
      Multiplier: '0.001',
      LotSize: 1,
      TakerFeeRate: 0.0006,
    })!;
    expect([e.contracts, e.quantity, e.asset, e.currency]).toEqual([10, '0.01', 'BTC', 'USDT']);
    expect(e.loss).toBeCloseTo(-10, 9);
    expect(e.profit).toBeCloseTo(30, 9);
    expect(e.rr).toBeCloseTo(3, 9);
    expect(e.fees).toBeCloseTo(1.08, 9);
    expect(e.tooSmall).toBe(false);
  });

  it('says a contract below one lot is too small', () => {
    const f: OrderForm = { ...buyLimit, market: 'futures', symbol: 'XBTUSDTM', volume: 0.0004, price: 90000 };
    expect(
      orderEstimate(f, null, null, { Symbol: 'XBTUSDTM', Multiplier: 0.001, LotSize: 1 })!.tooSmall,
    ).toBe(true);
  });

  it('rounds spot quantities to the increment and uses the last price for market orders', () => {
    const f: OrderForm = { ...buyLimit, kind: 'market', price: null, volume: 0.123456, takeProfit: 3100 };
    const e = orderEstimate(
      f,
      3000,
      {
        Symbol: 'ETH-USDT',
        QuoteAsset: 'USDT',
        BaseIncrement: '0.0001',
        BaseMinQuantity: '0.001',
      },
      null,
    )!;
    expect(e.quantity).toBe('0.1234');
    expect(e.profit).toBeCloseTo(12.34, 9);
    expect(e.fees).toBeCloseTo(2 * 3000 * 0.1234 * 0.001, 9);
    expect(e.rr).toBeNull();
  });

  it('values inverse contracts in the settle asset', () => {
    const f: OrderForm = { ...buyLimit, market: 'futures', symbol: 'XBTUSDM', volume: 0.01, price: 50000 };
    const e = orderEstimate({ ...f, takeProfit: 100000 }, null, null, {
      Symbol: 'XBTUSDM',
      Multiplier: 1,
      LotSize: 1,
      IsInverse: true,
      SettleAsset: 'XBT',
    })!;
    expect([e.contracts, e.quantity, e.currency]).toEqual([500, '0.01', 'XBT']);
    expect(e.profit).toBeCloseTo(0.005, 12);
    expect(e.profitUsd).toBeCloseTo(500, 9);
  });

  it('needs an entry and a volume', () => {
    expect(orderEstimate({ ...buyLimit, kind: 'market' }, null, null, null)).toBeNull();
  });
});

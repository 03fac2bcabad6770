import { describe, expect, it } from 'vitest';
import { ExchangeRow } from './crypto-api';
import {
  addDecimals,
  balanceLines,
  closePlan,
  cryptoSignalText,
  forecastQuery,
  hasCloseAction,
  hasReduceActions,
  holdingsForMode,
  isOnline,
  modeFromPath,
  reducePlan,
  rowsForMode,
  to12Decimals,
} from './crypto-logic';

const futures: ExchangeRow = {
  Symbol: 'XBTUSDTM',
  Kind: 'futures',
  OrderType: 'SELL',
  Type: 1,
  Role: 'RegularTrail',
  Lots: '7',
  Value: '',
  Leverage: '5',
  IsCrossMargin: false,
};
const holding: ExchangeRow = {
  Symbol: 'BTC',
  Kind: 'spot',
  Role: 'RegularTrail',
  Lots: '0.1234567890123456',
  Type: 0,
};
const order: ExchangeRow = {
  Symbol: 'ETH-USDT',
  Kind: 'spot',
  Role: 'PendingLimit',
  Comment: 'o-1',
  OrderType: 'BUY_LIMIT',
};

describe('exchange health and mode', () => {
  it('is online only for the text online in either casing and field', () => {
    expect(isOnline({ status: 'Online' })).toBe(true);
    expect(isOnline({ Status: 'ONLINE' })).toBe(true);
    expect(isOnline({ status: 'offline', error: 'x' })).toBe(false);
    expect(isOnline(null)).toBe(false);
  });
  it('reads the mode from the route path', () => {
    expect(modeFromPath('crypto')).toBe('all');
    expect(modeFromPath('crypto/spot')).toBe('spot');
    expect(modeFromPath('crypto/futures')).toBe('futures');
  });
});

describe('mode filters', () => {
  const byProvider = { KuCoin: [futures, holding, order, { Symbol: 'ETH/USDT' }] };
  it.each([
    ['all', ['XBTUSDTM', 'BTC', 'ETH-USDT', 'ETH/USDT']],
    ['spot', ['BTC', 'ETH-USDT', 'ETH/USDT']],
    ['futures', ['XBTUSDTM', 'BTC', 'ETH/USDT']],
  ] as const)('%s keeps %j and adds the provider', (mode, symbols) => {
    const rows = rowsForMode(byProvider, mode);
    expect(rows.map((r) => r.Symbol)).toEqual(symbols);
    expect(rows.every((r) => r.Provider === 'KuCoin')).toBe(true);
  });
  it('keeps futures holdings apart', () => {
    const h = [
      { Symbol: 'BTC', Lots: '1', Value: '1' },
      { Symbol: 'USDT-futures', Lots: '1', Value: '1' },
      { Symbol: 'XBT-PERP', Lots: '1', Value: null },
    ];
    expect(holdingsForMode(h, 'futures').map((x) => x.Symbol)).toEqual(['USDT-futures', 'XBT-PERP']);
    expect(holdingsForMode(h, 'spot').map((x) => x.Symbol)).toEqual(['BTC']);
  });
});

describe('balances', () => {
  it('adds decimal texts exactly', () => {
    expect(addDecimals('0.1', '0.2')).toBe('0.3');
    expect(addDecimals('45000.00', '9001.5')).toBe('54001.50');
    expect(addDecimals('-1.25', '1')).toBe('-0.25');
    expect(addDecimals(null, 'x', '2')).toBe('2');
  });
  it('gives total risk assets as bitcoin plus altcoins', () => {
    const [line] = balanceLines({
      KuCoin: {
        Deals: [],
        TodayGainReal: '1',
        TodayBalanceReal: '100',
        BalanceStable: '10.00',
        BalanceStablePercent: '10',
        BalanceBitcoin: '60.10',
        BalanceBitcoinPercent: '60.1',
        BalanceAltcoins: '29.90',
        BalanceAltcoinsPercent: '29.9',
      },
    });
    expect(line.totalRisk).toBe('90.00');
    expect(line.provider).toBe('KuCoin');
  });
});

describe('row actions', () => {
  it('reduces a futures position by its lots signed by side', () => {
    expect(reducePlan(futures, 2, 'futures')).toEqual({
      call: 'reduce',
      params: {
        symbol: 'XBTUSDTM',
        currentQuantity: '-7',
        isCrossMargin: 'false',
        leverage: '5',
        parts: '2',
      },
    });
    expect(
      reducePlan({ ...futures, Value: '-7', Leverage: '', IsCrossMargin: undefined }, 3, 'all'),
    ).toMatchObject({
      params: { currentQuantity: '-7', isCrossMargin: 'true', leverage: '1', parts: '3' },
    });
  });
  it('sells part of a spot holding with at most 12 decimals', () => {
    expect(reducePlan(holding, 3, 'spot')).toEqual({
      call: 'reduceSpot',
      params: { asset: 'BTC', currentQuantity: '0.123456789012', parts: '3' },
    });
    expect(to12Decimals('5.000000000000009')).toBe('5');
  });
  it.each([
    [null, 'Invalid position data'],
    [{ ...futures, Symbol: ' ' }, 'Symbol is missing'],
    [{ ...futures, Lots: '0', Value: '0.000' }, 'Position quantity is zero'],
    [{ ...holding, Lots: '0.0000000000001' }, 'Position quantity is zero'],
    [{ ...futures, Role: 'LongInvestment' }, 'Unknown position type: {type}'],
  ])('stops %j with "%s"', (row, text) => {
    expect(reducePlan(row as ExchangeRow | null, 2, 'all')).toMatchObject({ error: text });
  });
  it('closes a working order by the id in its comment', () => {
    expect(closePlan(order)).toEqual({ call: 'close', orderId: 'o-1' });
    expect(closePlan({ ...order, Comment: '' })).toEqual({ error: 'Order ID is missing' });
    expect(closePlan({ ...order, Role: 'Other' })).toMatchObject({ error: 'Unknown position type: {type}' });
  });
  it('offers reduce on positions and holdings but not on stablecoins, close on pending orders', () => {
    expect(hasReduceActions(futures, 'futures')).toBe(true);
    expect(hasReduceActions(holding, 'all')).toBe(true);
    expect(hasReduceActions({ ...holding, Symbol: 'USDT' }, 'all')).toBe(false);
    expect(hasReduceActions(order, 'all')).toBe(false);
    expect(hasCloseAction(order)).toBe(true);
    expect(hasCloseAction({ ...order, Role: 'PendingStopMarket' })).toBe(true);
  });
});

describe('forecast link', () => {
  it.each([
    ['XBTUSDTM', 'all', { symbol: 'XBTUSDTM', futures: 'true' }],
    ['XBTUSDTM', 'spot', { symbol: 'XBTUSDTM', spot: 'true' }],
    ['BTC-USDT', 'futures', { symbol: 'BTC-USDT', futures: 'true' }],
    ['BTC-USDT', 'all', { symbol: 'BTC-USDT', spot: 'true' }],
  ] as const)('%s in %s mode', (symbol, mode, query) => {
    expect(forecastQuery(symbol, mode)).toEqual(query);
  });
});

describe('cryptoSignalText', () => {
  const now = new Date(Date.UTC(2026, 0, 2, 3, 4, 59));
  it.each([
    [{ Symbol: 'XBTUSDTM', Type: 1, Openprice: '88000.5', Lots: '10' }, 'BTCUSDT', 'S', 88000.5, 10],
    [{ Symbol: 'ETHUSDTM', Type: 0, Openprice: '3000', Lots: '2' }, 'ETHUSDT', 'B', 3000, 2],
    [
      { Symbol: 'PEPE-USDT', Type: 0, Openprice: '0.00001234', Lots: '0.00012' },
      'PEPE-USDT',
      'B',
      0.00001234,
      0.00012,
    ],
    [
      { Symbol: 'BTC-USDT', Type: 1, Openprice: '', StopLimitPrice: '80000', Lots: '0.1' },
      'BTC-USDT',
      'S',
      80000,
      0.1,
    ],
    [{ Symbol: 'BTC', Lots: 'x' }, 'BTC', 'B', 0, 0],
  ] as [ExchangeRow, string, string, number, number][])('%o', (row, s, d, e, v) => {
    expect(JSON.parse(cryptoSignalText(row, now))).toEqual({
      s,
      t: '2026-01-02T03:04',
      d,
      e,
      sl: 0,
      tp: 0,
      v,
      eq: 0,
    });
  });
});

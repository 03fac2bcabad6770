import { describe, expect, it } from 'vitest';
import { isBuyRow, isPositionRow, orderTypeLabel, parseRowAction, rowLines } from './exchange-rows';
import { reduceParams, spotCloseParams } from './order-actions';

const texts = { market: 'Spot', edit: 'Edit order', limit: (p: string) => `Limit ${p}` };

describe('exchange rows', () => {
  it.each([
    ['BUY', 0, true, true, 'Buy'],
    ['sell', 0, true, false, 'Sell'],
    ['BUY_LIMIT', 1, false, true, 'Buy Limit'],
    ['SELL_STOP_LIMIT', 0, false, false, 'Sell Stop Limit'],
    ['ICEBERG', 1, false, false, 'ICEBERG'],
    ['ICEBERG', 0, false, true, 'ICEBERG'],
  ])('%s (Type %i)', (type, t, position, buy, label) => {
    const row = { OrderType: type, Type: t };
    expect([isPositionRow(row), isBuyRow(row), orderTypeLabel(type)]).toEqual([position, buy, label]);
  });

  it('draws positions solid, orders dashed, a stop limit as a second line, and skips rows without a price', () => {
    const lines = rowLines(
      [
        { OrderType: 'BUY', Openprice: '2000', Lots: '1.5' },
        {
          OrderType: 'SELL_STOP_LIMIT',
          Openprice: '1900',
          StopLimitPrice: '1890',
          Lots: '0.5',
          Comment: 'o-2',
        },
        { OrderType: 'BUY_LIMIT', Openprice: '0', Comment: 'o-3' },
        { OrderType: 'BUY_LIMIT', Openprice: '1800', Lots: '1' },
      ],
      'spot',
      texts,
    );
    expect(lines).toEqual([
      {
        price: 2000,
        color: '#22c55e',
        title: 'Spot Buy 1.5',
        lineStyle: 'solid',
        lineWidth: 2,
        actionId: 'spot:0',
        actionTitle: 'Edit order',
      },
      {
        price: 1900,
        color: '#ef4444',
        title: 'Spot Sell Stop Limit 0.5',
        lineStyle: 'dashed',
        lineWidth: 1,
        actionId: 'spot:1',
        actionTitle: 'Edit order',
      },
      { price: 1890, color: '#ef4444', title: 'Spot Limit 1890', lineStyle: 'dotted', lineWidth: 1 },
      { price: 1800, color: '#22c55e', title: 'Spot Buy Limit 1', lineStyle: 'dashed', lineWidth: 1 },
    ]);
    expect(parseRowAction('spot:1')).toEqual({ market: 'spot', index: 1 });
    expect(parseRowAction('rec:7')).toBeNull();
  });
});

describe('position actions', () => {
  it.each([
    [
      'the signed contracts as given',
      { Symbol: 'XBTUSDTM', OrderType: 'SELL', Value: '-9', Lots: '0.009' },
      '-9',
    ],
    ['lots signed by side without contracts', { Symbol: 'XBTUSDTM', OrderType: 'SELL', Lots: '4' }, '-4'],
    ['a buy position', { Symbol: 'XBTUSDTM', OrderType: 'BUY', Lots: '2' }, '2'],
  ])('reduces %s', (_name, row, quantity) => {
    expect(reduceParams(row, 3)).toEqual({
      symbol: 'XBTUSDTM',
      currentQuantity: quantity,
      isCrossMargin: 'true',
      leverage: '1',
      parts: '3',
    });
  });

  it('closes a spot holding by its asset, 12 decimals', () => {
    expect(spotCloseParams({ Symbol: 'ETH-USDT', OrderType: 'BUY', Lots: '3' })).toEqual({
      asset: 'ETH',
      currentQuantity: '3.000000000000',
      parts: '1',
    });
  });
});

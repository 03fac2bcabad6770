import { describe, expect, it } from 'vitest';
import {
  buildMetaIndex,
  chartCandidates,
  chartSymbolFor,
  exchangeSymbolsOf,
  exchangeBase,
  isExchangeForm,
  lookupMeta,
  symbolKey,
} from './metasymbol-index';

const index = buildMetaIndex(
  [
    { Id: 1, MetasymbolId: 10, Name: 'BTC-USDT' },
    { Id: 2, MetasymbolId: 10, Name: 'XBTUSDTM' },
    { Id: 3, MetasymbolId: 10, Name: 'BTCUSD.x' },
    { Id: 4, MetasymbolId: 20, Name: 'ETH-USDT' },
    { Id: 5, MetasymbolId: 20, Name: 'btc/usdt' },
    { Id: 6, MetasymbolId: 99, Name: 'ORPHAN' },
  ],
  [
    { Id: 10, Name: 'Bitcoin', C1: 'btc' },
    { Id: 20, Name: 'Ether', C1: 'ETH' },
  ],
);
const list = (...names: string[]) => names.map((name) => ({ name, description: '', timeframes: [] }));

describe('metasymbol index', () => {
  it('keys names without punctuation, XBT as BTC, the first symbol winning', () => {
    expect(symbolKey('xbt-usdt')).toBe('BTCUSDT');
    expect(lookupMeta(index, 'btc/usdt')).toBe(20);
    expect(lookupMeta(index, 'BTCUSDT')).toBe(10);
    expect(lookupMeta(index, 'bitcoin')).toBe(10);
    expect(lookupMeta(index, 'ORPHAN')).toBeNull();
  });
  it.each([
    ['BTC-USDT', true, 'BTC'],
    ['XBTUSDTM', true, 'BTC'],
    ['ETHUSDCM', true, 'ETH'],
    ['XAUUSD', false, 'XAUUSD'],
  ])('%s is an exchange form: %s, base %s', (symbol, form, base) => {
    expect(isExchangeForm(symbol)).toBe(form);
    expect(exchangeBase(symbol)).toBe(base);
  });
});

describe('chart symbol of an exchange symbol', () => {
  it('tries the other symbols, the metasymbol and its base, then the derived base', () => {
    expect(chartCandidates('BTC-USDT', index)).toEqual(['BTCUSD.x', 'Bitcoin', 'BTCUSD', 'BTCUSDT']);
    expect(chartCandidates('SOL-USDT', index)).toEqual(['SOLUSD', 'SOLUSDT']);
  });
  it('opens the first candidate the instruments offer, in their spelling', () => {
    expect(chartSymbolFor('BTC-USDT', index, list('BTCUSDT', 'btcusd'))).toBe('btcusd');
    expect(chartSymbolFor('XBTUSDTM', index, list('BTCUSDT'))).toBe('BTCUSDT');
    expect(chartSymbolFor('XBTUSDTM', null, list('EURUSD'))).toBe('BTCUSD');
  });
});

describe('exchange symbols of a metasymbol', () => {
  it.each([
    [
      'its own symbols in exchange form',
      { name: 'BTC', base: 'BTC', symbols: ['BTCUSD', 'btc-usdt', 'BTC-USDT', 'XBTUSDTM'] },
      ['BTC-USDT'],
      ['XBTUSDTM'],
    ],
    [
      'the usual pair and contract of its base, XBT on contracts',
      { name: 'BTC', base: 'BTC', symbols: ['BTCUSD'] },
      ['BTC-USDT'],
      ['XBTUSDTM'],
    ],
    ['none without a base', { name: 'Gold', base: '', symbols: ['XAUUSD'] }, [], []],
  ])('%s', (_name, meta, spot, futures) => {
    expect(exchangeSymbolsOf(meta)).toEqual({ spot, futures });
  });
});

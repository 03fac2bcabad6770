import { describe, expect, it } from 'vitest';
import { BASE_COINS, TRON_COINS } from './float-logic';
import { FloatAllowlistEntry, FloatChain, KucoinCandidate } from './float-types';
import {
  coinsOnChain,
  exchangeDetail,
  firstCoinOnChain,
  firstUnlinked,
  kucoinNetwork,
} from './kucoin-destination-logic';

const ALL = [...BASE_COINS, ...TRON_COINS];

function entry(part: Partial<FloatAllowlistEntry>): FloatAllowlistEntry {
  return {
    Id: 1,
    Chain: FloatChain.BTC,
    Address: 'bc1q',
    Label: '',
    Source: 'kucoin',
    ExchangeAccount: null,
    ExchangeNetwork: null,
    ActiveFrom: '',
    AddedAt: '',
    ...part,
  };
}

describe('KuCoin destinations', () => {
  it.each([
    [FloatChain.BTC, 'bech32', 'BTC', ['BTC']],
    [FloatChain.ETH, 'eth', 'ETH', ['ETH', 'USDC', 'USDT', 'PAXG', 'AVA']],
    [FloatChain.TRON, 'trx', 'TRX', ['TRX', 'USDT-TRC20']],
  ])('chain %s uses network %s and starts at %s', (chain, network, first, coins) => {
    expect(kucoinNetwork(chain)).toBe(network);
    expect(firstCoinOnChain(ALL, chain)).toBe(first);
    expect(coinsOnChain(ALL, chain)).toEqual(coins);
  });

  it('falls back to BTC when the list has no coin on the chain', () => {
    expect(firstCoinOnChain([...BASE_COINS], FloatChain.TRON)).toBe('BTC');
  });

  it('preselects the first candidate not yet linked', () => {
    const c = (Address: string, AlreadyLinked: boolean): KucoinCandidate => ({
      Chain: FloatChain.ETH,
      Asset: 'ETH',
      NetworkId: 'eth',
      Address,
      Memo: '',
      AlreadyLinked,
    });
    expect(firstUnlinked([c('a', true), c('b', false), c('c', false)])?.Address).toBe('b');
    expect(firstUnlinked([c('a', true)])).toBeNull();
    expect(firstUnlinked([])).toBeNull();
  });

  it.each([
    [{ ExchangeAccount: '165111215', ExchangeNetwork: 'bech32' }, 'UID 165111215 · bech32'],
    [{ ExchangeAccount: '7', ExchangeNetwork: null }, 'UID 7'],
    [{ ExchangeAccount: null, ExchangeNetwork: 'eth' }, ''],
    [{ Source: 'ledger', ExchangeAccount: '7' }, ''],
  ])('shows %o after the badge as %j', (part, text) => {
    expect(exchangeDetail(entry(part))).toBe(text);
  });
});

import { describe, expect, it } from 'vitest';
import { FloatChain, FloatStatus } from './float-types';
import {
  activationCountdown,
  activeEntries,
  assetLabel,
  confirmMatches,
  maskAddress,
  maskText,
  mergeBalances,
  parseProofMessage,
  pickConfirmIndexes,
  sliceAmount,
  swapTargets,
  priceOf,
} from './float-logic';

const MESSAGE = 'Brevant float allowlist\nchain:ETH\naddress:0xAbC\nfloat:0xF\nnonce:n1\nissued:x';

describe('proof messages', () => {
  it('read the same with Windows line ends and blank lines around', () => {
    const windows = '\r\n\r\n' + MESSAGE.replace(/\n/g, '\r\n') + '\r\n  ';
    expect(parseProofMessage(windows)).toEqual(parseProofMessage(MESSAGE));
    expect(parseProofMessage(MESSAGE)).toEqual({ chain: 'ETH', address: '0xAbC', float: '0xF', nonce: 'n1' });
  });
  it.each([
    ['a space after the colon', MESSAGE.replace('chain:ETH', 'chain: ETH')],
    ['another title', MESSAGE.replace('Brevant float allowlist', 'Brevant allowlist')],
    ['an empty nonce', MESSAGE.replace('nonce:n1', 'nonce:')],
    ['an unknown chain', MESSAGE.replace('chain:ETH', 'chain:DOGE')],
  ])('are refused with %s', (_, text) => {
    expect(parseProofMessage(text)).toBeNull();
  });
});

describe('masking', () => {
  it('keeps the last four characters', () => {
    expect(maskAddress('bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyu')).toBe('••••••6fyu');
    expect(maskAddress('abcd')).toBe('abcd');
  });
  it('masks every address in a message', () => {
    const text =
      'address:0x9858EfFD232B4033E47d90003D41EC34EcaEda94\nfloat:TUEZSdKsoDHQMeZwihtdoBiN46zxhGWYdH';
    expect(maskText(text)).toBe('address:••••••da94\nfloat:••••••WYdH');
  });
});

describe('allowlist countdown', () => {
  const now = Date.parse('2026-01-01T00:00:00Z');
  it('reads days, hours and minutes', () => {
    const at = new Date(now + ((24 + 2) * 60 + 3) * 60000 + 30000).toISOString();
    expect(activationCountdown(at, now)).toBe('1d 2h 3m');
    expect(activationCountdown(new Date(now - 1000).toISOString(), now)).toBeNull();
  });
  it('offers only active entries of the chain', () => {
    const entry = (Id: number, Chain: FloatChain, ActiveFrom: string) => ({
      Id,
      Chain,
      ActiveFrom,
      Address: '',
      Label: '',
      Source: 'ledger',
      AddedAt: '',
      ExchangeAccount: null,
      ExchangeNetwork: null,
    });
    const entries = [
      entry(1, FloatChain.BTC, '2025-12-31T00:00:00Z'),
      entry(2, FloatChain.BTC, '2026-01-02T00:00:00Z'),
      entry(3, FloatChain.ETH, '2025-12-31T00:00:00Z'),
    ];
    expect(activeEntries(entries, FloatChain.BTC, now).map((e) => e.Id)).toEqual([1]);
  });
});

describe('slicing', () => {
  it.each([
    [1, 33, 'BTC', 0.33],
    [10, 33, 'USDC', 3.3],
    [2.5, 100, 'ETH', 2.5],
    [1, 0, 'BTC', 0.01],
    [1, 250, 'BTC', 1],
    [0, 50, 'BTC', 0],
  ])('%s at %s %% of %s is %s', (balance, pct, coin, out) => {
    expect(sliceAmount(balance, pct, coin)).toBe(out);
  });
});

describe('word confirmation', () => {
  it('picks three distinct sorted positions', () => {
    const picks = pickConfirmIndexes(24, () => 0.99);
    expect(picks).toEqual([21, 22, 23]);
    expect(pickConfirmIndexes(2)).toHaveLength(2);
  });
  it('accepts answers trimmed and in any case', () => {
    const words = ['zoo', 'apple', 'cat'];
    expect(confirmMatches(words, [1, 2], [' Apple ', 'CAT'])).toBe(true);
    expect(confirmMatches(words, [1, 2], ['apple', 'dog'])).toBe(false);
  });
});

describe('balances', () => {
  const status = (balances: FloatStatus['Balances'], total: number | null) =>
    ({ Balances: balances, BalanceUsd: total }) as FloatStatus;
  it('keep the last BTC amount, dimmed, when BTC could not be read', () => {
    const before = { balances: [{ Asset: 'BTC', Amount: 1, Usd: 90000 }], total: 90000 };
    const merged = mergeBalances(status([{ Asset: 'BTC', Amount: 0, Usd: null }], 0), before);
    expect(merged.balances).toEqual([{ Asset: 'BTC', Amount: 1, Usd: 90000, Stale: true }]);
    expect(merged.total).toBe(90000);
  });
  it('take a fully read answer unchanged', () => {
    const fresh = status([{ Asset: 'ETH', Amount: 2, Usd: 6000 }], 6000);
    expect(mergeBalances(fresh, null)).toEqual({ balances: fresh.Balances, total: 6000 });
  });
});

describe('asset labels', () => {
  it.each([
    ['BTC', 'BTC'],
    ['TRON.USDT-TR7NHQ', 'USDT-TRC20'],
    ['ETH.usdc-0xa0b8', 'USDC'],
  ])('%s shows as %s', (asset, label) => {
    expect(assetLabel(asset)).toBe(label);
  });
});

describe('swap targets', () => {
  const coins = ['BTC', 'ETH', 'USDC', 'USDT', 'PAXG', 'AVA'];
  it.each([
    ['PAXG', ['USDC', 'USDT']],
    ['USDT', ['BTC', 'ETH', 'USDC', 'PAXG', 'AVA']],
    ['BTC', ['ETH', 'USDC', 'USDT']],
  ])('%s may go to %j', (coin, targets) => {
    expect(swapTargets(coin, coins)).toEqual(targets);
  });
  it('prices pegged coins at 1 and others from their balances', () => {
    const balances = [{ Asset: 'ETH', Amount: 2, Usd: 6000 }];
    expect(priceOf('USDT-TRC20', [])).toBe(1);
    expect(priceOf('ETH', balances)).toBe(3000);
    expect(priceOf('BTC', balances)).toBeNull();
  });
});

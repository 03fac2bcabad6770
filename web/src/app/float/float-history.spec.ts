import { describe, expect, it } from 'vitest';
import { estimatedMinutes, historyRows, swapLink, transactionLink } from './float-history';
import { FloatChain, FloatSwap, FloatWithdrawal } from './float-types';

const swap: FloatSwap = {
  CreatedAt: '2026-03-02T10:00:00Z',
  FromAsset: 'BTC',
  ToAsset: 'ETH',
  AmountIn: '0.01',
  OutAmount: null,
  ExpectedOut: '0.245',
  Status: 3,
  Message: 'THORChain has not seen the payment yet.',
  NetworkFee: '0.00001481',
  NetworkFeeAsset: 'BTC',
  FeesUsd: '10.75',
  Venue: 1,
  InboundTxHash: 'ab12',
};

const withdrawal: FloatWithdrawal = {
  Utc: '2026-03-01T09:00:00Z',
  Asset: 'TRON.USDT-TR7',
  Amount: '5',
  To: 'TXYZ1234',
  Chain: FloatChain.TRON,
  TxHash: '0xfeed',
  Fee: '1.1',
  FeeAsset: 'TRX',
  FeeUsd: null,
};

describe('last transactions', () => {
  it('merge withdrawals and swaps newest first', () => {
    const rows = historyRows([withdrawal], [swap], (a) => '…' + a.slice(-4));
    expect(rows.map((r) => r.kind)).toEqual(['Swap', 'Withdraw']);
    expect(rows[0]).toMatchObject({
      label: 'BTC → ETH',
      inAmount: '0.01',
      outAmount: '0.245',
      fee: '0.00001481 BTC',
      feeUsd: '$10.75',
      status: 'Pending',
      tip: 'THORChain has not seen the payment yet.',
      link: 'https://track.ninerealms.com/ab12',
    });
    expect(rows[1]).toMatchObject({
      label: 'USDT-TRC20 → …1234',
      outAmount: '—',
      feeUsd: '',
      status: 'Sent',
      link: 'https://tronscan.org/#/transaction/feed',
    });
  });
  it('show the paid-out amount once there is one', () => {
    const [row] = historyRows([], [{ ...swap, Status: 5, OutAmount: '0.244' }], (a) => a);
    expect([row.outAmount, row.status]).toEqual(['0.244', 'Done']);
  });
  it.each([
    [{ Venue: 8, InboundTxHash: '0xbeef' }, 'https://etherscan.io/tx/0xbeef'],
    [{ Venue: 1, InboundTxHash: '0xBEEF' }, 'https://track.ninerealms.com/BEEF'],
    [{ Venue: 1, InboundTxHash: null }, null],
  ])('link swaps to their tracker (%o)', (change, link) => {
    expect(swapLink({ ...swap, ...change })).toBe(link);
  });
  it('link transactions to their chain explorer', () => {
    expect(transactionLink(FloatChain.BTC, 'aa')).toBe('https://mempool.space/tx/aa');
    expect(transactionLink(FloatChain.ETH, '0xaa')).toBe('https://etherscan.io/tx/0xaa');
  });
  it('round the venue time to whole minutes', () => {
    expect(estimatedMinutes(1200)).toBe('~20 min');
    expect(estimatedMinutes(89)).toBe('~1 min');
    expect(estimatedMinutes(null)).toBe('—');
  });
});

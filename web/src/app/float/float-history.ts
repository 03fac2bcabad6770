import { tk } from '../core/i18n/translate';
import { assetLabel } from './float-logic';
import { FloatChain, FloatSwap, FloatWithdrawal } from './float-types';

/** Where transactions are looked up: a block explorer per chain and THORChain's tracker. */
export const EXPLORERS = {
  btc: 'https://mempool.space',
  eth: 'https://etherscan.io',
  tron: 'https://tronscan.org',
  thorchain: 'https://track.ninerealms.com',
} as const;

/** The venue number of swaps made through KyberSwap (on Ethereum). */
export const KYBERSWAP_VENUE = 8;

/** `FloatSwapStatus` names, by number. */
export const SWAP_STATUS: readonly string[] = [
  '',
  tk('Built'),
  tk('Broadcast'),
  tk('Pending'),
  tk('Streaming'),
  tk('Done'),
  tk('Refunded'),
  tk('Failed'),
  tk('Expired'),
];

/** The engine's messages on a swap's progress, translated when shown. */
export const SWAP_MESSAGES = [
  tk('Sent to THORChain; waiting for it to see the payment.'),
  tk('THORChain has not seen the payment yet.'),
  tk('THORChain is carrying out the swap.'),
  tk('THORChain is streaming the swap in parts.'),
  tk('THORChain paid the swap out to the float.'),
  tk('THORChain refunded the swap to the float.'),
  tk('THORChain finished the swap without paying anything out.'),
  tk('The swap is waiting to be mined.'),
  tk('The swap went through on Ethereum.'),
  tk('The swap failed on Ethereum; only the network fee was spent.'),
  tk('THORChain never saw the payment before its quote expired; look the transaction up in the tracker.'),
];

export interface HistoryRow {
  time: string;
  kind: string;
  label: string;
  inAmount: string;
  outAmount: string;
  fee: string;
  feeUsd: string;
  status: string;
  tip: string;
  link: string | null;
}

function withoutPrefix(hash: string): string {
  return hash.startsWith('0x') || hash.startsWith('0X') ? hash.slice(2) : hash;
}

/** The explorer page of a transaction on a chain. */
export function transactionLink(chain: FloatChain, hash: string): string {
  if (chain === FloatChain.TRON) return `${EXPLORERS.tron}/#/transaction/${withoutPrefix(hash)}`;
  return `${chain === FloatChain.BTC ? EXPLORERS.btc : EXPLORERS.eth}/tx/${hash}`;
}

/** Where a swap is followed: Ethereum's explorer for KyberSwap, else THORChain's tracker. */
export function swapLink(swap: FloatSwap): string | null {
  const hash = swap.InboundTxHash;
  if (!hash) return null;
  return swap.Venue === KYBERSWAP_VENUE
    ? transactionLink(FloatChain.ETH, hash)
    : `${EXPLORERS.thorchain}/${withoutPrefix(hash)}`;
}

function dollars(value: string | number | null | undefined): string {
  if (value === null || value === undefined || value === '') return '';
  const n = Number(value);
  return Number.isFinite(n) ? `$${n.toFixed(2)}` : '';
}

/** Withdrawals and swaps as one list, newest first. `mask` shows an address as the page does. */
export function historyRows(
  withdrawals: FloatWithdrawal[],
  swaps: FloatSwap[],
  mask: (address: string) => string,
): HistoryRow[] {
  const rows: HistoryRow[] = [
    ...withdrawals.map((w) => ({
      time: w.Utc,
      kind: tk('Withdraw'),
      label: `${assetLabel(w.Asset)} → ${mask(w.To)}`,
      inAmount: String(w.Amount),
      outAmount: '—',
      fee: [w.Fee, w.FeeAsset].filter(Boolean).join(' '),
      feeUsd: dollars(w.FeeUsd),
      status: tk('Sent'),
      tip: w.TxHash,
      link: w.TxHash ? transactionLink(w.Chain, w.TxHash) : null,
    })),
    ...swaps.map((s) => ({
      time: s.CreatedAt,
      kind: tk('Swap'),
      label: `${assetLabel(s.FromAsset)} → ${assetLabel(s.ToAsset)}`,
      inAmount: s.AmountIn,
      outAmount: s.OutAmount ?? s.ExpectedOut ?? '—',
      fee: [s.NetworkFee, s.NetworkFeeAsset].filter(Boolean).join(' '),
      feeUsd: dollars(s.FeesUsd),
      status: SWAP_STATUS[s.Status] || String(s.Status),
      tip: s.Message ?? '',
      link: swapLink(s),
    })),
  ];
  return rows.sort((a, b) => (a.time < b.time ? 1 : a.time > b.time ? -1 : 0));
}

/** "~" and the whole minutes of a venue's estimate, or "—". */
export function estimatedMinutes(seconds: number | null | undefined): string {
  return seconds === null || seconds === undefined ? '—' : `~${Math.round(seconds / 60)} min`;
}

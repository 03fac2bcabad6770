/** How the portfolio shows prices, differences, drift, z-scores, heat and ages. */
import { tk } from '../core/i18n/translate';
import { signed } from './portfolio-rows';

/** Dollars with decimals by magnitude: 2 from 1000, 2–4 from 1, 4–6 from 0.01, else 6–8. */
export function formatPrice(price: number | null): string {
  if (price === null || !Number.isFinite(price)) return '--';
  const a = Math.abs(price);
  const [min, max] = a >= 1000 ? [2, 2] : a >= 1 ? [2, 4] : a >= 0.01 ? [4, 6] : [6, 8];
  return `$${price.toLocaleString('en-US', { minimumFractionDigits: min, maximumFractionDigits: max })}`;
}

/** Signed percent with two decimals; two hyphens when unknown. */
export function formatPercentDiff(value: number | null | undefined): string {
  return value === null || value === undefined ? '--' : `${signed(value, 2)}%`;
}

export function formatDrift(drift: number): string {
  return `${signed(drift, 1)}%`;
}

export function driftClass(drift: number): 'positive' | 'negative' | '' {
  return drift > 0.5 ? 'positive' : drift < -0.5 ? 'negative' : '';
}

/** The drift bar from the middle: clamped to ±20 points, half the width at 20. */
export function driftBar(drift: number): { side: 'left' | 'right'; widthPercent: number } {
  const clamped = Math.max(-20, Math.min(20, drift));
  return { side: clamped < 0 ? 'left' : 'right', widthPercent: (Math.abs(clamped) / 20) * 50 };
}

export function formatZScore(score: number | null | undefined, reference: string): string {
  if (score === null || score === undefined) return 'N/A';
  return reference ? `${signed(score, 2)} (${reference})` : signed(score, 2);
}

/** Colour of a z-score; null keeps the text colour. */
export function zScoreColor(score: number | null | undefined): string | null {
  if (score === null || score === undefined) return null;
  if (score >= 2) return '#006400';
  if (score >= 1.5) return '#008000';
  if (score > -1.5) return null;
  if (score > -1.8) return '#FFA500';
  return '#FF0000';
}

/** Tile colour by average 24-hour change. */
export function heatColor(change: number | null): string {
  const c = change ?? 0;
  if (c >= 3) return '#198754';
  if (c >= 1) return '#28a745';
  if (c > -1) return '#6c757d';
  if (c > -3) return '#e67e22';
  return '#dc3545';
}

export interface SyncAge {
  key: string;
  params: { n?: number };
  cls: 'fresh' | 'stale' | 'old';
}

/** The age of a synchronisation or a rate, as a translation key with its count. */
export function syncAge(time: string | null | undefined, now: Date): SyncAge {
  const at = time ? Date.parse(time) : NaN;
  if (!Number.isFinite(at)) return { key: tk('never synced'), params: {}, cls: 'old' };
  const minutes = Math.max(0, Math.floor((now.getTime() - at) / 60000));
  const cls = minutes < 60 ? 'fresh' : minutes < 1440 ? 'stale' : 'old';
  if (minutes < 1) return { key: tk('synced just now'), params: {}, cls };
  if (minutes < 60) return { key: tk('synced {n} min ago'), params: { n: minutes }, cls };
  if (minutes < 2880) return { key: tk('synced {n} h ago'), params: { n: Math.floor(minutes / 60) }, cls };
  return { key: tk('synced {n} d ago'), params: { n: Math.floor(minutes / 1440) }, cls };
}

/** Network number of a coin name; 0 when it has no chain of its own. */
export function networkTypeOf(name: string): number {
  const table: Record<string, number> = {
    BITCOIN: 6,
    BTC: 6,
    DOGE: 5,
    DOGECOIN: 5,
    LTC: 9,
    LITECOIN: 9,
    ETH: 1,
    ETHEREUM: 1,
    SOL: 2,
    SOLANA: 2,
    TRX: 3,
    TRON: 3,
    XRP: 10,
    RIPPLE: 10,
    HYPE: 11,
    HYPERLIQUID: 11,
    DCR: 12,
    DECRED: 12,
    XMR: 13,
    MONERO: 13,
    ZEC: 14,
    ZCASH: 14,
  };
  return table[name.trim().toUpperCase()] ?? 0;
}

/** The hint of the address field for a network. */
export function addressHint(network: number): string {
  if (network === 13) return tk('Monero address:private_view_key (Cold Wallet)');
  if (network === 14) return tk('Zcash transparent t1…/t3… address (Cold Wallet)');
  return tk('On-chain address (Cold Wallet)');
}

/** The public part of an address: the text before the first ":", "|" or blank. */
export function publicAddress(address: string): string {
  return address.trim().split(/[:|\s]/)[0];
}

export function shortAddress(address: string): string {
  const a = publicAddress(address);
  return a.length > 16 ? `${a.slice(0, 6)}…${a.slice(-4)}` : a;
}

const EXPLORERS: Record<number, string> = {
  1: 'https://etherscan.io/address/',
  2: 'https://solscan.io/account/',
  3: 'https://tronscan.org/#/address/',
  4: 'https://basescan.org/address/',
  5: 'https://blockchair.com/dogecoin/address/',
  6: 'https://mempool.space/address/',
  7: 'https://bscscan.com/address/',
  8: 'https://optimistic.etherscan.io/address/',
  9: 'https://blockchair.com/litecoin/address/',
  10: 'https://xrpscan.com/account/',
  11: 'https://app.hyperliquid.xyz/explorer/address/',
  12: 'https://dcrdata.decred.org/address/',
  14: 'https://blockchair.com/zcash/address/',
};

/** A public block explorer page for the address; null for Monero and chainless coins. */
export function explorerUrl(network: number, address: string): string | null {
  const base = EXPLORERS[network];
  const a = publicAddress(address);
  return base && a ? base + encodeURIComponent(a) : null;
}

/** Grid view presets and the master columns each shows. */
export const MASTER_COLUMNS = [
  'MetaSymbolName',
  'AiComment',
  'AvgPrice',
  'TotalVolume',
  'TotalValue',
  'TotalPercent',
  'Drift',
  'Score',
  'ZScoreAlter',
] as const;
export type MasterColumn = (typeof MASTER_COLUMNS)[number];

export const VIEW_PRESETS: Readonly<Record<string, readonly MasterColumn[]>> = {
  Overview: MASTER_COLUMNS.filter((c) => c !== 'TotalPercent' && c !== 'Drift'),
  Risk: ['MetaSymbolName', 'AiComment', 'AvgPrice', 'TotalValue', 'Score', 'ZScoreAlter'],
  Rebalance: ['MetaSymbolName', 'AiComment', 'TotalValue', 'TotalPercent', 'Drift'],
  'Sources & wallets': MASTER_COLUMNS.filter((c) => c !== 'AvgPrice' && c !== 'Drift'),
};

export const PRESET_KEY = 'grid_portfolioContainer_preset';

/** The names of the presets, as shown. */
export const PRESET_LABELS = [tk('Overview'), tk('Risk'), tk('Rebalance'), tk('Sources & wallets')];

/** The stored preset, or "Overview" when none or an unknown one is stored. */
export function presetFrom(stored: string | null): string {
  return stored && stored in VIEW_PRESETS ? stored : 'Overview';
}

/** The price intervals offered, in days, with their labels. */
export const INTERVALS: readonly { days: number; label: string }[] = [
  { days: 1, label: tk('1 Day') },
  { days: 7, label: tk('7 Days') },
  { days: 30, label: tk('1 Month') },
  { days: 90, label: tk('3 Months') },
];

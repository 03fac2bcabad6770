import { tk } from '../core/i18n/translate';
import { FloatAllowlistEntry, FloatBalance, FloatChain, FloatStatus } from './float-types';

export const BASE_COINS = ['BTC', 'ETH', 'USDC', 'USDT', 'PAXG', 'AVA'] as const;
export const TRON_COINS = ['TRX', 'USDT-TRC20'] as const;
export const CHAIN_NAMES: Readonly<Record<FloatChain, 'BTC' | 'ETH' | 'TRON'>> = {
  [FloatChain.BTC]: 'BTC',
  [FloatChain.ETH]: 'ETH',
  [FloatChain.TRON]: 'TRON',
};
export const APP_NAMES: Readonly<Record<FloatChain, string>> = {
  [FloatChain.BTC]: 'Bitcoin',
  [FloatChain.ETH]: 'Ethereum',
  [FloatChain.TRON]: 'Tron',
};

/** The coins the page offers: the base coins, then Tron's when the float has Tron. */
export function coinList(status: FloatStatus | null): string[] {
  return status?.TronEnabled ? [...BASE_COINS, ...TRON_COINS] : [...BASE_COINS];
}

export function chainOfCoin(coin: string): FloatChain {
  if (coin === 'BTC') return FloatChain.BTC;
  if (coin === 'TRX' || coin === 'USDT-TRC20') return FloatChain.TRON;
  return FloatChain.ETH;
}

export function coinDecimals(coin: string): number {
  return ['USDC', 'USDT', 'USDT-TRC20', 'TRX'].includes(coin) ? 6 : 8;
}

const ADDRESS_PATTERN =
  /\b(0x[0-9a-fA-F]{40}|bc1[02-9ac-hj-np-z]{11,87}|[13][a-km-zA-HJ-NP-Z1-9]{25,34}|T[1-9A-HJ-NP-Za-km-z]{33})\b/g;
const MASK = '••••••';

/** An address as six dots and its last four characters (short texts unchanged). */
export function maskAddress(address: string): string {
  return address.length > 4 ? MASK + address.slice(-4) : address;
}

/** Every address inside a longer text masked. */
export function maskText(text: string): string {
  return text.replace(ADDRESS_PATTERN, (a) => maskAddress(a));
}

export interface ProofMessage {
  chain: 'BTC' | 'ETH' | 'TRON';
  address: string;
  float: string;
  nonce: string;
}

/** Line ends to LF, then trimmed: what is signed for a pasted message. */
export function normaliseMessage(text: string): string {
  return text.replace(/\r\n?/g, '\n').trim();
}

/** The fields of a proof message, or null when it is not one. */
export function parseProofMessage(text: string): ProofMessage | null {
  const lines = normaliseMessage(text).split('\n');
  if (lines[0] !== 'Brevant float allowlist') return null;
  const field = (name: string) => {
    const line = lines.slice(1).find((l) => l.startsWith(name + ':'));
    return line === undefined ? undefined : line.slice(name.length + 1);
  };
  const chain = field('chain');
  const address = field('address');
  const float = field('float');
  const nonce = field('nonce');
  if (chain !== 'BTC' && chain !== 'ETH' && chain !== 'TRON') return null;
  if (!address || !float || !nonce) return null;
  return { chain, address, float, nonce };
}

/** "1d 2h 3m" until `activeFrom`, or null once the entry is active. */
export function activationCountdown(activeFrom: string, now: number): string | null {
  const minutes = Math.floor((Date.parse(activeFrom) - now) / 60000);
  if (!(minutes > 0)) return null;
  return `${Math.floor(minutes / 1440)}d ${Math.floor((minutes % 1440) / 60)}h ${minutes % 60}m`;
}

/** The active entries of a chain: the withdrawal destinations. */
export function activeEntries(
  entries: FloatAllowlistEntry[],
  chain: FloatChain,
  now: number,
): FloatAllowlistEntry[] {
  return entries.filter((e) => e.Chain === chain && activationCountdown(e.ActiveFrom, now) === null);
}

/** A percentage of a balance, cut to the coin's decimals; 100 % is the whole balance unchanged. */
export function sliceAmount(balance: number, percent: number, coin: string): number {
  const pct = Math.min(100, Math.max(1, Math.round(Number.isFinite(percent) ? percent : 0)));
  if (!(balance > 0)) return 0;
  if (pct === 100) return balance;
  const scale = 10 ** coinDecimals(coin);
  return Math.floor(((balance * pct) / 100) * scale + 0.000001) / scale;
}

/** Three distinct positions (fewer for fewer words), sorted; `random` gives [0, 1). */
export function pickConfirmIndexes(count: number, random: () => number = Math.random): number[] {
  const pool = Array.from({ length: count }, (_, i) => i);
  const out: number[] = [];
  while (out.length < Math.min(3, count)) {
    const at = Math.floor(random() * pool.length);
    out.push(pool.splice(at, 1)[0]);
  }
  return out.sort((a, b) => a - b);
}

/** Whether each answer, trimmed and lower-cased, is the word at its position. */
export function confirmMatches(words: string[], indexes: number[], answers: string[]): boolean {
  return indexes.every((index, i) => (answers[i] ?? '').trim().toLowerCase() === words[index]);
}

/**
 * A fresh balances answer merged with the balances shown before: an unread balance (0 and no USD)
 * keeps the last amount read, marked stale; the total stays the last good one unless all are fresh.
 */
export function mergeBalances(
  fresh: FloatStatus,
  previous: { balances: FloatBalance[]; total: number | null } | null,
): { balances: FloatBalance[]; total: number | null } {
  const unread = (b: FloatBalance) => b.Amount === 0 && b.Usd === null;
  if (!fresh.Balances.some(unread)) return { balances: fresh.Balances, total: fresh.BalanceUsd };
  const merged = fresh.Balances.map((b) => {
    if (!unread(b)) return b;
    const before = previous?.balances.find((p) => p.Asset === b.Asset);
    if (!before) return { ...b, Stale: true };
    return before.Stale ? before : { ...before, Stale: true };
  });
  const allFresh = merged.every((b) => !b.Stale && b.Usd !== null);
  return { balances: merged, total: allFresh ? fresh.BalanceUsd : (previous?.total ?? fresh.BalanceUsd) };
}

/** A coin as shown: "TRON.USDT-…" style names become their symbol, Tron's USDT "USDT-TRC20". */
export function assetLabel(asset: string): string {
  if (!asset.includes('.')) return asset;
  const [chain, rest] = asset.split('.', 2);
  const symbol = rest.split('-')[0].toUpperCase();
  return chain.toUpperCase() === 'TRON' && symbol === 'USDT' ? 'USDT-TRC20' : symbol;
}

/** The engine's status warnings, translated when the page knows them. */
export const STATUS_WARNINGS = [
  tk('This vault is not secured. A secured vault is strongly recommended for the float wallet.'),
  tk('No blockchain node is set for the float (Settings, Float wallet), so no balance can be read.'),
  tk("The float's blockchain nodes cannot be reached, so no balance was read."),
];

const STABLECOINS = ['USDC', 'USDT'];
const STABLE_ONLY = ['PAXG', 'AVA'];
const USD_PEGGED = ['USDC', 'USDT', 'USDT-TRC20'];

/** The coins a coin may be swapped into: PAXG and AVA pair only with stablecoins. */
export function swapTargets(coin: string, coins: string[]): string[] {
  if (STABLE_ONLY.includes(coin)) return coins.filter((c) => STABLECOINS.includes(c));
  const stable = STABLECOINS.includes(coin);
  return coins.filter((c) => c !== coin && (stable || !STABLE_ONLY.includes(c)));
}

/** A coin's USD price: 1 for USD-pegged coins, else from its balance, else unknown. */
export function priceOf(coin: string, balances: FloatBalance[]): number | null {
  if (USD_PEGGED.includes(coin)) return 1;
  const b = balances.find((x) => x.Asset === coin);
  return b && b.Amount > 0 && b.Usd !== null && b.Usd > 0 ? b.Usd / b.Amount : null;
}

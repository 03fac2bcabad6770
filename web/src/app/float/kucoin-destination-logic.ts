import { chainOfCoin } from './float-logic';
import { FloatAllowlistEntry, FloatChain, KucoinCandidate } from './float-types';

/** KuCoin's network id for deposits on a float chain. */
export function kucoinNetwork(chain: FloatChain): 'bech32' | 'eth' | 'trx' {
  if (chain === FloatChain.BTC) return 'bech32';
  if (chain === FloatChain.TRON) return 'trx';
  return 'eth';
}

/** The first coin of the list on the chain, else BTC. */
export function firstCoinOnChain(coins: readonly string[], chain: FloatChain): string {
  return coins.find((c) => chainOfCoin(c) === chain) ?? 'BTC';
}

/** The coins of the list on the chain. */
export function coinsOnChain(coins: readonly string[], chain: FloatChain): string[] {
  return coins.filter((c) => chainOfCoin(c) === chain);
}

/** The first candidate not yet on the allowlist, or null. */
export function firstUnlinked(candidates: readonly KucoinCandidate[]): KucoinCandidate | null {
  return candidates.find((c) => !c.AlreadyLinked) ?? null;
}

/** What follows a KuCoin badge: "UID " and the account, and " · " and the network when known. */
export function exchangeDetail(entry: FloatAllowlistEntry): string {
  if (entry.Source !== 'kucoin' || !entry.ExchangeAccount) return '';
  return `UID ${entry.ExchangeAccount}` + (entry.ExchangeNetwork ? ` · ${entry.ExchangeNetwork}` : '');
}

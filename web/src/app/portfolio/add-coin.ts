/** Choices and checks of the add-coin dialog, apart from the dialog. */
import { tk } from '../core/i18n/translate';
import { networkTypeOf } from './portfolio-format';
import { scaled } from './portfolio-rows';
import { CoinType, NewCoin } from './portfolio-types';

export interface SymbolRecord {
  Id: number;
  MetasymbolId: number;
  Name: string;
  NetworkType?: number;
  Retired?: boolean;
}

export interface MetaSymbolRecord {
  Id: number;
  Name: string;
  Typ?: number;
  Retired?: boolean;
}

/** A symbol to hold, or a placeholder that makes the coin's own symbol on saving. */
export interface SymbolChoice {
  key: string;
  label: string;
  symbolId: number | null;
  metaSymbolId: number;
  metaSymbolName: string;
  network: number;
  /** A placeholder: saving inserts the symbol first, and the coin is a cold wallet. */
  placeholder: boolean;
}

/** Coin kinds whose own chain can hold a cold-wallet address. */
const CHAIN_COIN_TYPES = new Set([4, 7]);

export function symbolChoices(
  symbols: SymbolRecord[],
  metas: MetaSymbolRecord[],
  onlyMetaSymbolId: number | null,
  placeholderLabel: (name: string) => string,
): SymbolChoice[] {
  const metaById = new Map(metas.map((m) => [m.Id, m]));
  const shown = (metaId: number) => onlyMetaSymbolId === null || metaId === onlyMetaSymbolId;
  const out: SymbolChoice[] = symbols
    .filter((s) => !s.Retired && metaById.has(s.MetasymbolId) && shown(s.MetasymbolId))
    .map((s) => ({
      key: `s${s.Id}`,
      label: s.Name,
      symbolId: s.Id,
      metaSymbolId: s.MetasymbolId,
      metaSymbolName: metaById.get(s.MetasymbolId)!.Name,
      network: s.NetworkType || networkTypeOf(metaById.get(s.MetasymbolId)!.Name),
      placeholder: false,
    }));
  for (const m of metas) {
    if (m.Retired || !CHAIN_COIN_TYPES.has(m.Typ ?? -1) || !shown(m.Id)) continue;
    const named = symbols.some(
      (s) => s.MetasymbolId === m.Id && s.Name.toUpperCase() === m.Name.toUpperCase(),
    );
    if (named) continue;
    out.push({
      key: `m${m.Id}`,
      label: placeholderLabel(m.Name),
      symbolId: null,
      metaSymbolId: m.Id,
      metaSymbolName: m.Name,
      network: networkTypeOf(m.Name),
      placeholder: true,
    });
  }
  return out.sort((a, b) => a.label.localeCompare(b.label));
}

export interface CoinDraft {
  type: CoinType;
  accountId: number;
  volume: string;
  price: string;
  target: string;
  address: string;
}

/** The coin to insert, or the sentence (a translation key) saying what is missing. */
export function coinFromDraft(
  choice: SymbolChoice | null,
  draft: CoinDraft,
  symbolId?: number,
): NewCoin | string {
  if (!choice) return tk('Choose a symbol');
  const type = choice.placeholder ? CoinType.ColdWallet : draft.type;
  const volume = draft.volume.trim();
  const v = scaled(volume, 8);
  if (v === null || v < 0n) return tk('Enter the volume as a number of 0 or more');
  const price = draft.price.trim();
  const p = price ? scaled(price, 8) : 0n;
  if (p === null || p < 0n) return tk('Enter the price as a number of 0 or more, or leave it empty');
  const target = draft.target.trim();
  const t = target ? Number(target) : 0;
  if (!Number.isFinite(t) || t < 0 || t > 100 || (target && scaled(target, 8) === null))
    return tk('Enter the target as a percentage from 0 to 100, or leave it empty');
  const address = draft.address.trim();
  if (type === CoinType.ColdWallet && !address)
    return tk('Wallet address is required for a Cold Wallet coin');
  const id = symbolId ?? choice.symbolId;
  if (id === null || id === undefined) return tk('Choose a symbol');
  return {
    Type: type,
    SymbolId: id,
    AccountId: draft.accountId,
    CurrentVolume: volume,
    ...(price ? { CurrentPrice: price } : {}),
    ...(target ? { TargetPercent: target } : {}),
    ...(type === CoinType.ColdWallet ? { WalletAddress: address } : {}),
  };
}

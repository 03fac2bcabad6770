import type { Instrument } from './forecast-api';
import { filterInstruments } from './chart-tools';

/** A symbol row of the engine's generic objects. */
export interface SymbolRow {
  Id: number;
  MetasymbolId?: number | null;
  Name: string;
}

/** A metasymbol row of the engine's generic objects. */
export interface MetaRow {
  Id: number;
  Name: string;
  C1?: string | null;
}

export interface MetaEntry {
  name: string;
  /** The base asset, upper case; empty when not known. */
  base: string;
  symbols: string[];
}

/** Symbols and metasymbols by name and by a key that ignores punctuation and XBT for BTC. */
export interface MetaIndex {
  metas: Map<number, MetaEntry>;
  byName: Map<string, number>;
  byKey: Map<string, number>;
}

/** Upper case, letters and digits only, a leading XBT read as BTC. */
export function symbolKey(name: string): string {
  return name
    .toUpperCase()
    .replace(/[^A-Z0-9]/g, '')
    .replace(/^XBT/, 'BTC');
}

export function buildMetaIndex(symbols: readonly SymbolRow[], metas: readonly MetaRow[]): MetaIndex {
  const index: MetaIndex = { metas: new Map(), byName: new Map(), byKey: new Map() };
  for (const m of metas)
    index.metas.set(m.Id, { name: m.Name, base: (m.C1 ?? '').trim().toUpperCase(), symbols: [] });
  const add = (name: string, id: number) => {
    const upper = name.toUpperCase();
    if (!index.byName.has(upper)) index.byName.set(upper, id);
    const key = symbolKey(name);
    if (key && !index.byKey.has(key)) index.byKey.set(key, id);
  };
  for (const s of symbols) {
    const meta = s.MetasymbolId != null ? index.metas.get(s.MetasymbolId) : undefined;
    if (!meta) continue;
    meta.symbols.push(s.Name);
    add(s.Name, s.MetasymbolId!);
  }
  for (const [id, m] of index.metas) add(m.name, id);
  return index;
}

export function lookupMeta(index: MetaIndex, symbol: string): number | null {
  return index.byName.get(symbol.toUpperCase()) ?? index.byKey.get(symbolKey(symbol)) ?? null;
}

const SPOT = /^[A-Za-z0-9]+-[A-Za-z0-9]+$/;
const FUTURES = /^[A-Za-z0-9]+(USDT|USDC|USD)M$/i;

/** An exchange's spot ("BTC-USDT") or futures ("XBTUSDTM") symbol. */
export function isExchangeForm(symbol: string): boolean {
  return SPOT.test(symbol) || FUTURES.test(symbol);
}

/** The base asset of an exchange symbol, XBT read as BTC. */
export function exchangeBase(symbol: string): string {
  const upper = symbol.toUpperCase();
  const base = upper.includes('-') ? upper.split('-')[0] : upper.replace(/(USDT|USDC|USD)M$/, '');
  return base === 'XBT' ? 'BTC' : base;
}

/** The chart symbols to try for an exchange symbol, best first. */
export function chartCandidates(symbol: string, index: MetaIndex | null): string[] {
  const out: string[] = [];
  const push = (s: string) => {
    if (s && !out.some((o) => o.toUpperCase() === s.toUpperCase())) out.push(s);
  };
  const id = index ? lookupMeta(index, symbol) : null;
  const meta = id !== null ? index!.metas.get(id) : undefined;
  if (meta) {
    for (const s of meta.symbols) if (s.toUpperCase() !== symbol.toUpperCase() && !isExchangeForm(s)) push(s);
    push(meta.name);
    if (meta.base) {
      push(`${meta.base}USD`);
      push(`${meta.base}USDT`);
    }
  }
  const base = exchangeBase(symbol);
  push(`${base}USD`);
  push(`${base}USDT`);
  return out;
}

/** The first candidate the instrument list offers (any case), else the first candidate, else the symbol. */
export function chartSymbolFor(
  symbol: string,
  index: MetaIndex | null,
  instruments: readonly Instrument[],
): string {
  const candidates = chartCandidates(symbol, index);
  const offered = new Set(
    filterInstruments(instruments, exchangeBase(symbol), 50).map((i) => i.name.toUpperCase()),
  );
  const hit = candidates.find((c) => offered.has(c.toUpperCase()));
  if (hit) return instruments.find((i) => i.name.toUpperCase() === hit.toUpperCase())?.name ?? hit;
  return candidates[0] ?? symbol;
}

/** A metasymbol's symbols in the exchange's spot and futures forms, or its base's usual pair and contract. */
export function exchangeSymbolsOf(meta: MetaEntry): { spot: string[]; futures: string[] } {
  const unique = (list: string[]) => [...new Set(list.map((s) => s.toUpperCase()))];
  const spot = unique(meta.symbols.filter((s) => SPOT.test(s)));
  const futures = unique(meta.symbols.filter((s) => FUTURES.test(s)));
  if (meta.base) {
    // The exchange names bitcoin XBT on its contracts only.
    if (!spot.length) spot.push(`${meta.base}-USDT`);
    if (!futures.length) futures.push(`${meta.base === 'BTC' ? 'XBT' : meta.base}USDTM`);
  }
  return { spot, futures };
}

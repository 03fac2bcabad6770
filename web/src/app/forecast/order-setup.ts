import { codeOf, errorMessage } from '../core/api-error';
import { engineSentence } from '../core/i18n/engine-messages';
import type { Params } from '../core/i18n/translate';
import { isOnline } from '../crypto/crypto-logic';
import type { FuturesInstrument, ForecastExchangeService, SpotInstrument } from './exchange-api';
import { MetaIndex, exchangeSymbolsOf, lookupMeta } from './metasymbol-index';
import { OrderPlan, chartBaseAsset } from './order-plan';

/** Everything the create dialog starts from. */
export interface OrderSetup {
  plan: OrderPlan;
  /** Opened from a recommendation's marker (its title reads "Create order"). */
  fromRecommendation: boolean;
  baseAsset: string;
  spotSymbols: string[];
  futuresSymbols: string[];
  spot: SpotInstrument[];
  futures: FuturesInstrument[];
}

/** The asset's exchange symbols: those the exchange's catalogue lists, else the metasymbol's own. */
export async function prepareOrder(
  api: ForecastExchangeService,
  index: MetaIndex,
  plan: OrderPlan,
  fromRecommendation: boolean,
): Promise<OrderSetup> {
  const id = lookupMeta(index, plan.symbol);
  const meta = id !== null ? index.metas.get(id) : undefined;
  const baseAsset = meta?.base || chartBaseAsset(plan.symbol);
  let spot: SpotInstrument[] = [];
  let futures: FuturesInstrument[] = [];
  try {
    const found = await api.instruments(baseAsset);
    spot = found.Spot ?? [];
    futures = found.Futures ?? [];
  } catch {
    // A failed lookup counts as none found: the metasymbol's symbols stand in.
  }
  const own = meta ? exchangeSymbolsOf(meta) : { spot: [], futures: [] };
  const anyFound = spot.length + futures.length > 0;
  return {
    plan,
    fromRecommendation,
    baseAsset,
    spotSymbols: anyFound ? spot.map((s) => s.Symbol) : own.spot,
    futuresSymbols: anyFound ? futures.map((f) => f.Symbol) : own.futures,
    spot,
    futures,
  };
}

/** Empty when the exchange is online, else why not, in the user's language. */
export async function exchangeOfflineReason(
  api: ForecastExchangeService,
  t: (key: string, params?: Params) => string,
): Promise<string> {
  try {
    const health = await api.health();
    if (isOnline(health)) return '';
    const { code, params } = codeOf(health);
    return (code && engineSentence(code, params, t)) || health.error || t('The exchange is offline.');
  } catch (e) {
    return errorMessage(e);
  }
}

import { tk } from '../core/i18n/translate';
import type { FuturesInstrument, PlaceOrderRequest, SpotInstrument } from './exchange-api';
import type { Market } from './exchange-rows';

export type Side = 'buy' | 'sell';
export type OrderKind = 'limit' | 'stop' | 'market';

/** What a new order starts from: a blank plan or a recommendation. */
export interface OrderPlan {
  symbol: string;
  orderType: string;
  direction: string;
  entry: number | null;
  sl?: number | null;
  tp?: number | null;
  volume?: number | null;
  strategy?: string;
  reason?: string;
}

/** The create dialog's fields. */
export interface OrderForm {
  market: Market;
  side: Side;
  kind: OrderKind;
  symbol: string;
  price: number | null;
  volume: number | null;
  stopLoss: number | null;
  takeProfit: number | null;
  leverage: number;
  crossMargin: boolean;
}

const positive = (v: number | null | undefined): number | null =>
  typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : null;

/** Side and kind from an order type ("BuyLimit", "SELL_STOP") and a direction ("Long"). */
export function sideAndKind(orderType: string, direction: string): { side: Side; kind: OrderKind } {
  const t = orderType.replace(/[\s_]/g, '').toLowerCase();
  const d = direction.toLowerCase();
  const buy = t.startsWith('buy') || (!t.startsWith('sell') && (d.includes('long') || d.includes('buy')));
  const kind: OrderKind = t.includes('stop') ? 'stop' : t.includes('limit') ? 'limit' : 'market';
  return { side: buy ? 'buy' : 'sell', kind };
}

/** The dialog's first values for a plan and the exchange symbols found for its asset. */
export function initialForm(plan: OrderPlan, spot: readonly string[], futures: readonly string[]): OrderForm {
  const { side, kind } = sideAndKind(plan.orderType, plan.direction);
  let market: Market = side === 'sell' || !spot.length ? 'futures' : 'spot';
  if (spot.length && !futures.length) market = 'spot';
  const symbols = market === 'spot' ? spot : futures;
  return {
    market,
    side,
    kind,
    symbol: symbols[0] ?? '',
    price: positive(plan.entry),
    volume: positive(plan.volume),
    stopLoss: positive(plan.sl),
    takeProfit: positive(plan.tp),
    leverage: 1,
    crossMargin: true,
  };
}

/** The chart symbol's base asset: letters and digits, upper case, without a trailing quote. */
export function chartBaseAsset(symbol: string): string {
  return symbol
    .toUpperCase()
    .replace(/[^A-Z0-9]/g, '')
    .replace(/(USDT|USDC|USD)$/, '');
}

/** The base asset of an exchange symbol as the volume field names it, XBT shown as BTC. */
export function volumeAsset(symbol: string): string {
  const upper = symbol.trim().toUpperCase();
  const base = upper.includes('-') ? upper.split('-')[0] : upper.replace(/(USDT|USDC|USD)M$/, '');
  return base === 'XBT' ? 'BTC' : base;
}

/** The first reason the order cannot be placed (an English text to translate), or null. */
export function orderProblem(f: OrderForm): string | null {
  if (!f.symbol.trim()) return tk('Symbol is required');
  if (!positive(f.volume)) return tk('Volume must be greater than zero');
  if (f.kind !== 'market') {
    const price = positive(f.price);
    if (!price) return tk('Price must be greater than zero');
    const sl = positive(f.stopLoss);
    const tp = positive(f.takeProfit);
    const buy = f.side === 'buy';
    if (sl !== null && (buy ? sl >= price : sl <= price))
      return buy
        ? tk('Stop loss must be below the entry price')
        : tk('Stop loss must be above the entry price');
    if (tp !== null && (buy ? tp <= price : tp >= price))
      return buy
        ? tk('Take profit must be above the entry price')
        : tk('Take profit must be below the entry price');
  }
  if (f.market === 'futures' && f.kind !== 'stop' && !positive(f.stopLoss) !== !positive(f.takeProfit))
    return tk('Set both stop loss and take profit, or neither');
  return null;
}

/** Notes under the form: what the exchange will not do with this order. */
export function orderNotes(f: OrderForm, contractFound: boolean): string[] {
  const notes: string[] = [];
  const protective = positive(f.stopLoss) !== null || positive(f.takeProfit) !== null;
  if (protective && f.market === 'spot')
    notes.push(tk('KuCoin cannot attach SL/TP to a spot order: set them once it has filled.'));
  if (protective && f.market === 'futures' && f.kind === 'stop')
    notes.push(tk('KuCoin cannot attach SL/TP to a futures stop entry: set them once it has triggered.'));
  if (f.market === 'futures' && !contractFound)
    notes.push(tk('Contract not found in the KuCoin catalogue: the estimate uses the raw volume.'));
  return notes;
}

/** The PlaceOrder body of a valid form. */
export function placeOrderBody(f: OrderForm): PlaceOrderRequest {
  const futures = f.market === 'futures';
  return {
    Market: futures ? 'Futures' : 'Spot',
    Symbol: f.symbol.trim().toUpperCase(),
    Side: f.side,
    Kind: f.kind,
    Price: f.kind === 'market' ? 0 : (f.price ?? 0),
    Quantity: f.volume ?? 0,
    StopLoss: positive(f.stopLoss),
    TakeProfit: positive(f.takeProfit),
    Leverage: futures ? positive(f.leverage) : null,
    CrossMargin: f.crossMargin,
  };
}

/** The estimate card's figures; the size is `contracts` (futures contracts, else null) of `quantity` `asset`. */
export interface OrderEstimate {
  contracts: number | null;
  quantity: string;
  asset: string;
  currency: string;
  loss: number | null;
  profit: number | null;
  fees: number;
  rr: number | null;
  tooSmall: boolean;
  /** Inverse contracts: the result's value in USD at the level, shown after it. */
  lossUsd?: number | null;
  profitUsd?: number | null;
}

const num = (v: string | number | undefined, fallback: number): number => {
  const n = Number(v);
  return v !== undefined && v !== '' && Number.isFinite(n) ? n : fallback;
};
export const round8 = (v: number): string => String(Math.round(v * 1e8) / 1e8);

/** What the order would gain, lose and cost, by the exchange's own sizing; null without an entry or volume. */
export function orderEstimate(
  f: OrderForm,
  lastPrice: number | null,
  spot: SpotInstrument | null,
  contract: FuturesInstrument | null,
): OrderEstimate | null {
  const entry = f.kind === 'market' ? positive(lastPrice) : positive(f.price);
  const volume = positive(f.volume);
  if (entry === null || volume === null) return null;
  const sign = f.side === 'buy' ? 1 : -1;
  const asset = volumeAsset(f.symbol);
  const sl = positive(f.stopLoss);
  const tp = positive(f.takeProfit);
  const finish = (e: Omit<OrderEstimate, 'rr'>): OrderEstimate => ({
    ...e,
    rr: e.loss !== null && e.profit !== null && e.loss !== 0 ? Math.abs(e.profit / e.loss) : null,
  });
  if (f.market === 'spot') {
    const step = num(spot?.BaseIncrement, 0);
    const qty = step > 0 ? Math.floor(volume / step + 1e-9) * step : volume;
    const quote = f.symbol.includes('-') ? f.symbol.split('-')[1].trim().toUpperCase() : '';
    const at = (level: number | null) => (level === null ? null : (level - entry) * qty * sign);
    return finish({
      contracts: null,
      quantity: round8(qty),
      asset,
      currency: spot?.QuoteAsset || quote || 'USDT',
      loss: at(sl),
      profit: at(tp),
      fees: 2 * entry * qty * num(spot?.TakerFeeRate, 0.001),
      tooSmall: qty <= 0 || qty < num(spot?.BaseMinQuantity, 0),
    });
  }
  const fee = num(contract?.TakerFeeRate, 0.0006);
  const currency = contract?.SettleAsset || 'USDT';
  const multiplier = num(contract?.Multiplier, 0);
  if (!contract || multiplier <= 0) {
    const at = (level: number | null) => (level === null ? null : (level - entry) * volume * sign);
    return finish({
      contracts: null,
      quantity: round8(volume),
      asset,
      currency,
      loss: at(sl),
      profit: at(tp),
      fees: 2 * entry * volume * fee,
      tooSmall: false,
    });
  }
  const lotSize = num(contract.LotSize, 1);
  const lot = lotSize > 1 ? lotSize : 1;
  if (contract.IsInverse) {
    const contracts = Math.floor(Math.floor((volume * entry) / multiplier) / lot) * lot;
    const value = contracts * multiplier;
    const at = (level: number | null) => (level === null ? null : value * (1 / entry - 1 / level) * sign);
    const loss = at(sl);
    const profit = at(tp);
    return finish({
      contracts,
      quantity: round8(value / entry),
      asset,
      currency,
      loss,
      profit,
      lossUsd: loss !== null && sl !== null ? loss * sl : null,
      profitUsd: profit !== null && tp !== null ? profit * tp : null,
      fees: 2 * (value / entry) * fee,
      tooSmall: contracts < 1,
    });
  }
  const contracts = Math.floor(Math.floor(volume / multiplier + 1e-9) / lot) * lot;
  const value = contracts * multiplier;
  const at = (level: number | null) => (level === null ? null : (level - entry) * value * sign);
  return finish({
    contracts,
    quantity: round8(value),
    asset,
    currency,
    loss: at(sl),
    profit: at(tp),
    fees: 2 * entry * value * fee,
    tooSmall: contracts < 1,
  });
}

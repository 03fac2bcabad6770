import { HttpParams } from '@angular/common/http';
import { Injectable } from '@angular/core';
import { firstValueFrom } from 'rxjs';
import { ApiServiceBase } from '../core/api-service-base';
import type { ExchangeHealth, ExchangeRow, OrderReply } from '../crypto/crypto-api';

export type { ExchangeHealth, ExchangeRow, OrderReply };

/** A spot market of the exchange as its catalogue names it; figures may be text. */
export interface SpotInstrument {
  Symbol: string;
  QuoteAsset?: string;
  BaseIncrement?: string | number;
  BaseMinQuantity?: string | number;
  TakerFeeRate?: string | number;
}

/** A futures contract of the exchange's catalogue. */
export interface FuturesInstrument {
  Symbol: string;
  Multiplier?: string | number;
  LotSize?: string | number;
  IsInverse?: boolean;
  SettleAsset?: string;
  TakerFeeRate?: string | number;
}

export interface InstrumentsAnswer {
  Spot: SpotInstrument[];
  Futures: FuturesInstrument[];
}

/** The body of a new order. */
export interface PlaceOrderRequest {
  Market: 'Spot' | 'Futures';
  Symbol: string;
  Side: 'buy' | 'sell';
  Kind: 'limit' | 'stop' | 'market';
  Price: number;
  Quantity: number;
  StopLoss: number | null;
  TakeProfit: number | null;
  Leverage: number | null;
  CrossMargin: boolean;
}

const withQuery = (path: string, params: Record<string, string>): string =>
  `${path}?${new HttpParams({ fromObject: params }).toString()}`;

/** The exchange calls the forecast screen makes: its rows, the catalogue and the order actions. */
@Injectable({ providedIn: 'root' })
export class ForecastExchangeService extends ApiServiceBase {
  health(): Promise<ExchangeHealth> {
    return firstValueFrom(this.getAllCrypto<ExchangeHealth>('/api/crypto/CryptoExchangeHealth'));
  }
  rows(market: 'spot' | 'futures'): Promise<ExchangeRow[]> {
    const path = market === 'spot' ? '/api/crypto/LoadSpotData' : '/api/crypto/LoadFuturesData';
    return firstValueFrom(this.getAllCrypto<ExchangeRow[]>(path));
  }
  instruments(baseAsset: string): Promise<InstrumentsAnswer> {
    return firstValueFrom(
      this.getAllCrypto<InstrumentsAnswer>(withQuery('/api/crypto/KuCoinInstruments', { baseAsset })),
    );
  }
  placeOrder(body: PlaceOrderRequest): Promise<OrderReply> {
    return firstValueFrom(this.postCrypto<OrderReply>('/api/crypto/PlaceOrder', body));
  }
  /** The order actions that take query parameters: ModifyOrderPrice, CloseLimitOrder, ReducePosition… */
  action(name: string, params: Record<string, string>): Promise<OrderReply> {
    return firstValueFrom(this.postCrypto<OrderReply>(withQuery(`/api/crypto/${name}`, params), null));
  }
}

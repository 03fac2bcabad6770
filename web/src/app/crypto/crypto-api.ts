import { HttpParams } from '@angular/common/http';
import { Injectable } from '@angular/core';
import { Observable, shareReplay } from 'rxjs';
import { ApiServiceBase } from '../core/api-service-base';

/** The exchange connection's state: "online", or offline with the reason. */
export interface ExchangeHealth {
  status?: string;
  Status?: string;
  name?: string;
  version?: string;
  error?: string;
}

/** One position, holding or working order of an exchange account; figures are decimal text. */
export interface ExchangeRow {
  Symbol?: string;
  Kind?: 'spot' | 'futures';
  OrderType?: string;
  Type?: number;
  Role?: string;
  Openprice?: string;
  MarkPrice?: string;
  StopLimitPrice?: string;
  Lots?: string;
  Value?: string;
  Available?: string;
  Leverage?: string;
  IsCrossMargin?: boolean;
  Profit?: string;
  Comment?: string;
  /** Added by the screen: the account the row belongs to. */
  Provider?: string;
}

export interface BalanceHolding {
  Symbol: string;
  Lots: string;
  Value: string | null;
}

export interface BalanceStatistics {
  Deals: BalanceHolding[];
  TodayGainReal: string;
  TodayBalanceReal: string;
  BalanceStable: string;
  BalanceStablePercent: string;
  BalanceBitcoin: string;
  BalanceBitcoinPercent: string;
  BalanceAltcoins: string;
  BalanceAltcoinsPercent: string;
}

/** The answer of every order action. */
export interface OrderReply {
  Success: boolean;
  Message: string;
  OrderId?: string;
  Unknown?: boolean;
}

export type ByProvider<T> = Record<string, T>;

const withQuery = (path: string, params: Record<string, string>): string =>
  `${path}?${new HttpParams({ fromObject: params }).toString()}`;

/** Every `crypto/...` call, through the crypto verbs. */
@Injectable({ providedIn: 'root' })
export class CryptoService extends ApiServiceBase {
  /** Shared while anyone listens, so several panels ask the exchange once. */
  readonly exchangeHealth$: Observable<ExchangeHealth> = this.getAllCrypto<ExchangeHealth>(
    '/api/crypto/CryptoExchangeHealth',
  ).pipe(shareReplay({ bufferSize: 1, refCount: true }));

  loadPositions(kind?: 'spot' | 'futures'): Observable<ByProvider<ExchangeRow[]>> {
    const path = '/api/crypto/multi/LoadPositions';
    return this.getAllCrypto(kind ? withQuery(path, { kind }) : path);
  }

  loadBalances(): Observable<ByProvider<BalanceStatistics>> {
    return this.getAllCrypto('/api/crypto/multi/LoadBalances');
  }

  reducePosition(params: Record<string, string>): Observable<OrderReply> {
    return this.postCrypto(withQuery('/api/crypto/ReducePosition', params), null);
  }

  reduceSpotPosition(params: Record<string, string>): Observable<OrderReply> {
    return this.postCrypto(withQuery('/api/crypto/ReduceSpotPosition', params), null);
  }

  closeLimitOrder(orderId: string): Observable<OrderReply> {
    return this.postCrypto(withQuery('/api/crypto/CloseLimitOrder', { orderId }), null);
  }
}

import { HttpHeaders } from '@angular/common/http';
import { Injectable } from '@angular/core';
import { firstValueFrom } from 'rxjs';
import { ApiServiceBase } from '../core/api-service-base';
import { untilAborted } from './abortable';

/** One bar of history; times in seconds since 1970 (UTC). */
export interface Bar {
  time: number;
  open: number;
  high: number;
  low: number;
  close: number;
  tick_volume: number;
  close_dn?: number;
}

export interface HistoryAnswer {
  symbol: string;
  timeframe: string;
  source_timeframe: string;
  bars: Bar[];
}

export interface Tick {
  last: number;
  bid: number;
  ask: number;
  time: number;
  source: string;
}

export interface Instrument {
  name: string;
  description: string;
  timeframes: string[];
}

export interface MethodParam {
  name: string;
  type: string;
  default?: string;
  description: string;
}

export interface ForecastMethod {
  method: string;
  available: boolean;
  description: string;
  params: MethodParam[];
  requires: string[];
  supports?: { return?: boolean };
}

export interface PriceCatalogue {
  methods: ForecastMethod[];
  categories: Record<string, string[]>;
}

export interface PriceAnswer {
  method: string;
  model: string;
  forecast_price: number[];
  lower_price: number[];
  upper_price: number[];
  forecast_epoch: number[];
  last_epoch: number;
}

export interface VolatilityAnswer {
  method: string;
  horizon: number;
  annualized_vol: number;
  sigma_bar_return: number;
  horizon_sigma_return: number;
  forecast_epoch: number[];
  forecast_vol: number[];
}

export interface BacktestDetail {
  anchor_epoch: number;
  success: boolean;
  error?: string;
  forecast?: number[];
  actual?: number[];
  forecast_epoch?: number[];
}

export interface BacktestMethodResult {
  success: boolean;
  avg_mae?: number;
  avg_rmse?: number;
  avg_directional_accuracy?: number;
  win_rate?: number;
  avg_trade_return?: number;
  details: BacktestDetail[];
}

export interface BacktestAnswer {
  results: Record<string, BacktestMethodResult>;
  spacing: number;
}

/** A trade plan an AI bot recommends for a symbol. */
export interface RecommendedOrder {
  Id?: string | number | null;
  Symbol: string;
  Strategy?: string;
  OrderType?: string;
  Direction?: string;
  Entry: number;
  SL: number;
  TP: number;
  Volume?: number | string;
  RR?: number;
  Edge?: number | string;
  PWin?: number;
  Reason?: string;
}

export interface PivotLevel {
  level: string;
  value: number;
}

export interface SwingLevel {
  type: 'support' | 'resistance';
  value: number;
  touches: number;
}

export interface ImportAnswer {
  read: number;
  inserted: number;
  updated: number;
  first: number;
  last: number;
  problems: { line: number; message: string }[];
}

export interface PriceRequest {
  symbol: string;
  timeframe: string;
  method: string;
  horizon: number;
  target: 'price' | 'return';
  lookback?: number;
  ci_alpha: number;
  as_of?: string;
  params?: Record<string, unknown>;
  dimred_method?: string;
}

export interface VolatilityRequest {
  symbol: string;
  timeframe: string;
  method: string;
  horizon: number;
  proxy: string;
  params?: Record<string, unknown>;
  as_of?: string;
}

export interface BacktestRequest {
  symbol: string;
  timeframe: string;
  horizon: number;
  steps: number;
  spacing: number;
  methods: string[];
  params_per_method?: Record<string, Record<string, unknown>>;
  slippage_bps: number;
}

const BASE = '/api/analytics/forecast/';

/** The engine's price history and forecasting endpoints. */
@Injectable({ providedIn: 'root' })
export class ForecastService extends ApiServiceBase {
  private readonly catalogues = new Map<string, Promise<unknown>>();

  private shared<T>(path: string): Promise<T> {
    let answer = this.catalogues.get(path) as Promise<T> | undefined;
    if (!answer) {
      answer = firstValueFrom(this.getJson<T>(BASE + path));
      this.catalogues.set(path, answer);
      answer.catch(() => this.catalogues.delete(path));
    }
    return answer;
  }

  timeframes(): Promise<{ timeframes: string[] }> {
    return firstValueFrom(this.getJson(BASE + 'timeframes'));
  }
  instruments(): Promise<{ items: Instrument[] }> {
    return firstValueFrom(this.getJson(BASE + 'instruments', { limit: 5000 }));
  }
  history(symbol: string, timeframe: string, limit: number, denoise?: string): Promise<HistoryAnswer> {
    const params: Record<string, string | number> = { symbol, timeframe, limit };
    if (denoise) params['denoise_method'] = denoise;
    return firstValueFrom(this.getJson(BASE + 'history', params));
  }
  tick(symbol: string): Promise<Tick> {
    return firstValueFrom(this.getJson(BASE + 'tick', { symbol }));
  }
  /** The price catalogue, fetched once and shared; a failure is forgotten so the next call retries. */
  methods(): Promise<PriceCatalogue> {
    return this.shared('methods');
  }
  volatilityMethods(): Promise<{ methods: ForecastMethod[] }> {
    return this.shared('volatility/methods');
  }
  dimredMethods(): Promise<{ methods: ForecastMethod[] }> {
    return this.shared('dimred/methods');
  }
  /** The bots' recommended trade plans for a symbol. */
  recommendedOrders(symbol: string): Promise<RecommendedOrder[]> {
    return firstValueFrom(
      this.getJson<RecommendedOrder[] | { items: RecommendedOrder[] }>('/api/bots/RecommendedOrders', {
        symbol,
      }),
    ).then((a) => (Array.isArray(a) ? a : (a?.items ?? [])));
  }
  denoiseMethods(): Promise<{ methods: { method: string; available: boolean; description: string }[] }> {
    return this.shared('denoise/methods');
  }
  pivots(symbol: string, timeframe: string): Promise<{ levels: PivotLevel[] }> {
    return firstValueFrom(this.getJson(BASE + 'pivots', { symbol, timeframe }));
  }
  supportResistance(symbol: string, timeframe: string): Promise<{ levels: SwingLevel[] }> {
    return firstValueFrom(this.getJson(BASE + 'support-resistance', { symbol, timeframe }));
  }
  price(body: PriceRequest, signal?: AbortSignal): Promise<PriceAnswer> {
    return untilAborted(this.postJson<PriceAnswer>(BASE + 'price', body), signal);
  }
  volatility(body: VolatilityRequest, signal?: AbortSignal): Promise<VolatilityAnswer> {
    return untilAborted(this.postJson<VolatilityAnswer>(BASE + 'volatility', body), signal);
  }
  backtest(body: BacktestRequest, signal?: AbortSignal): Promise<BacktestAnswer> {
    return untilAborted(this.postJson<BacktestAnswer>(BASE + 'backtest', body), signal);
  }
  /** One line-aligned piece of a bar file (it carries the header line). */
  importPiece(symbol: string, timeframe: string, text: string): Promise<ImportAnswer> {
    const headers: HttpHeaders = this.authHeaders.set('Content-Type', 'text/plain; charset=utf-8');
    return firstValueFrom(
      this.http.post<ImportAnswer>(this.apiUrl(BASE + 'import'), text, {
        headers,
        params: { symbol, timeframe },
      }),
    );
  }
}

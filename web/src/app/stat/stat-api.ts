import { Injectable } from '@angular/core';
import { Observable, catchError, map, of, throwError } from 'rxjs';
import { ApiError } from '../core/api-error';
import { ApiServiceBase } from '../core/api-service-base';
import { InvestmentPosition } from './analytics';
import { CurrencySymbol, RateBar, utcDay } from './simulation-logic';

interface HistoryAnswer {
  bars: { time: number; close: number }[];
}

/** The history endpoint's time form, in UTC. */
function historyTime(day: Date): string {
  return `${day.toISOString().slice(0, 10)} 00:00:00`;
}

/** What the analytics screens read over HTTP; their series come over the hub. */
@Injectable({ providedIn: 'root' })
export class StatApiService extends ApiServiceBase {
  /** The global "POSITIONS" property: an object of positions, or none. */
  investments(): Observable<Record<string, InvestmentPosition>> {
    return this.GetGlobalProp('POSITIONS').pipe(
      map((text) => {
        const parsed: unknown = text.trim() ? JSON.parse(text) : {};
        return parsed && typeof parsed === 'object' ? (parsed as Record<string, InvestmentPosition>) : {};
      }),
      // No terminal has written positions yet: nothing is held.
      catchError((e: unknown) => (e instanceof ApiError && e.status === 404 ? of({}) : throwError(() => e))),
    );
  }

  /** The active currencies, sorted by name. */
  currencies(): Observable<CurrencyRow[]> {
    return this.getJson<CurrencyRow[]>('/api/wallets/GetCurrencies').pipe(
      map((rows) => rows.filter((c) => !c.Retired).sort((a, b) => a.Name.localeCompare(b.Name))),
    );
  }

  /** The symbols whose metasymbol pairs `currency` with another one. */
  currencySymbols(currency: string): Observable<CurrencySymbol[]> {
    return this.getJson('/api/wallets/GetCurrencySymbols', { currency });
  }

  /** Daily closes of `symbol` over the year, by UTC day. */
  dailyRates(symbol: string, year: number): Observable<RateBar[]> {
    const params = {
      symbol,
      timeframe: 'D1',
      limit: 500,
      start: historyTime(new Date(Date.UTC(year, 0, 1))),
      end: historyTime(new Date(Date.UTC(year + 1, 0, 1))),
    };
    return this.getJson<HistoryAnswer>('/api/analytics/forecast/history', params).pipe(
      map((a) => a.bars.map((b) => ({ day: utcDay(b.time * 1000), close: b.close }))),
    );
  }
}

/** One active or retired currency. */
export interface CurrencyRow {
  Id: number;
  Name: string;
  Retired: boolean;
}

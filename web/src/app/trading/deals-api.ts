import { HttpHeaders } from '@angular/common/http';
import { Injectable } from '@angular/core';
import { Observable } from 'rxjs';
import { ApiServiceBase } from '../core/api-service-base';
import type { Range } from './trading-rules';
import type { ClosedPosition, Deal, ImportResult, SymbolStatistics } from './trading-types';

function rangeParams(range: Range): Record<string, string> {
  const p: Record<string, string> = {};
  if (range.from) p['from'] = range.from;
  if (range.to) p['to'] = range.to;
  return p;
}

/** The engine's trading records: deals, closed positions, today's figures and the import. */
@Injectable({ providedIn: 'root' })
export class DealsService extends ApiServiceBase {
  deals(range: Range): Observable<Deal[]> {
    return this.getJson('/api/deals', rangeParams(range));
  }
  positions(range: Range): Observable<ClosedPosition[]> {
    return this.getJson('/api/deals/Positions', rangeParams(range));
  }
  today(): Observable<Deal[]> {
    return this.getJson('/api/deals/GetToday');
  }
  todayStat(): Observable<Record<string, unknown>> {
    return this.getJson('/api/deals/GetTodayStat', { isCrypto: 'false' });
  }
  symbolStatistics(count: number, option: number): Observable<SymbolStatistics> {
    return this.getJson('/api/deals/MetaSymbolStatistics', { count, option });
  }
  closePosition(ticket: string): Observable<unknown> {
    return this.getJson('/api/deals/ClosePosition', { ticket, volume: 0 });
  }
  refreshAll(): Observable<unknown> {
    return this.getJson('/api/deals/RefreshAll');
  }
  todayPerformance(): Observable<Record<string, string>> {
    return this.getJson('/api/wallets/TodayPerformance');
  }
  health(): Observable<Record<string, string>> {
    return this.getJson('/api/mt/Health');
  }
  importHistory(accountId: number, file: File): Observable<ImportResult> {
    const form = new FormData();
    form.append('file', file, file.name);
    let headers = new HttpHeaders({ Accept: 'application/json; charset=utf-8' });
    const token = this.session.current()?.access_token;
    if (token) headers = headers.set('Authorization', `Bearer ${token}`);
    return this.http.post<ImportResult>(this.apiUrl(`/api/deals/Import/${accountId}`), form, { headers });
  }
}

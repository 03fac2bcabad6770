import { formatDate } from '@angular/common';
import { HttpClient, HttpHeaders, HttpParams } from '@angular/common/http';
import { inject } from '@angular/core';
import { firstValueFrom, Observable } from 'rxjs';
import { bodyText } from './request-body';
import { AppConfigService } from './app-config.service';
import { EntityType } from './entity-type';
import { NotifyService } from './notify.service';
import { SessionStore } from './session-store.service';

type Params = HttpParams | Record<string, string | number | boolean>;

/** A list keyed by `Id` whose rows are loaded on demand (what grids bind to). */
export interface EntityStore<T = Record<string, unknown>> {
  readonly key: 'Id';
  load(): Promise<T[]>;
}

const JSON_TYPE = 'application/json; charset=utf-8';

/** The base of every engine API service. */
export abstract class ApiServiceBase {
  protected readonly http = inject(HttpClient);
  protected readonly appConfig = inject(AppConfigService);
  protected readonly session = inject(SessionStore);
  protected readonly notify = inject(NotifyService);

  apiUrl(path: string): string {
    return this.appConfig.baseURL + path;
  }

  get authHeaders(): HttpHeaders {
    let headers = new HttpHeaders({ Accept: JSON_TYPE, 'Content-Type': JSON_TYPE });
    const token = this.session.current()?.access_token;
    if (token) headers = headers.set('Authorization', `Bearer ${token}`);
    return headers;
  }

  private get cryptoHeaders(): HttpHeaders {
    return new HttpHeaders({
      Accept: JSON_TYPE,
      'Content-Type': JSON_TYPE,
      'X-Crypto-API-Key': this.appConfig.config().cryptoApiKey,
    });
  }

  getAll<T>(path: string): Observable<T> {
    return this.http.get<T>(this.apiUrl(path), { headers: this.authHeaders });
  }
  getJson<T>(path: string, params?: Params): Observable<T> {
    return this.http.get<T>(this.apiUrl(path), { headers: this.authHeaders, params });
  }
  getText(path: string, params?: Params): Observable<string> {
    return this.http.get(this.apiUrl(path), { headers: this.authHeaders, params, responseType: 'text' });
  }
  postJson<T>(path: string, body: unknown): Observable<T> {
    return this.http.post<T>(this.apiUrl(path), bodyText(body), { headers: this.authHeaders });
  }
  postText(path: string, body: unknown): Observable<string> {
    return this.http.post(this.apiUrl(path), bodyText(body), {
      headers: this.authHeaders,
      responseType: 'text',
    });
  }
  putJson<T>(path: string, body: unknown): Observable<T> {
    return this.http.put<T>(this.apiUrl(path), bodyText(body), { headers: this.authHeaders });
  }
  putText(path: string, body: unknown): Observable<string> {
    return this.http.put(this.apiUrl(path), bodyText(body), {
      headers: this.authHeaders,
      responseType: 'text',
    });
  }
  deleteJson<T>(path: string, body?: unknown): Observable<T> {
    return this.http.delete<T>(this.apiUrl(path), { headers: this.authHeaders, body: bodyText(body) });
  }
  postWithParams<T>(path: string, body: unknown): Observable<T> {
    return this.postJson<T>(path, body);
  }
  putWithParams<T>(path: string, body: unknown): Observable<T> {
    return this.putJson<T>(path, body);
  }
  putWithParamsObservable(path: string, body: unknown): Observable<string> {
    return this.putText(path, body);
  }

  getAllCrypto<T>(path: string): Observable<T> {
    return this.http.get<T>(this.apiUrl(path), { headers: this.cryptoHeaders });
  }
  postCrypto<T>(path: string, body: unknown): Observable<T> {
    return this.http.post<T>(this.apiUrl(path), bodyText(body), { headers: this.cryptoHeaders });
  }
  putCrypto<T>(path: string, body: unknown): Observable<T> {
    return this.http.put<T>(this.apiUrl(path), bodyText(body), { headers: this.cryptoHeaders });
  }

  loadParentData<T>(entityType: EntityType, showRetired: boolean): Observable<T[]> {
    return this.getJson<T[]>(`/api/wallets/GetObjects/${entityType}?showRetired=${showRetired}`);
  }

  loadChildData<T = Record<string, unknown>>(
    parentType: EntityType,
    childType: EntityType,
    parentId: number | string,
    showRetired: boolean,
  ): EntityStore<T> {
    const path = `/api/wallets/GetChildObjects/${parentType}/${childType}/${encodeURIComponent(String(parentId))}?showRetired=${showRetired}`;
    return {
      key: 'Id',
      load: async () => {
        try {
          return (await firstValueFrom(this.getJson<T[]>(path), { defaultValue: [] })) ?? [];
        } catch (error) {
          console.error('[Api] Loading child objects failed:', error);
          return [];
        }
      },
    };
  }

  pushStore<T>(entityType: EntityType, object: unknown): Observable<T> {
    return this.postJson<T>(`/api/wallets/InsertObject/${entityType}`, object);
  }
  updateStore<T>(entityType: EntityType, id: number | string, object: unknown): Observable<T> {
    return this.putJson<T>(
      `/api/wallets/UpdateObject/${entityType}/${encodeURIComponent(String(id))}`,
      object,
    );
  }
  deleteStore<T>(entityType: EntityType, id: number | string): Observable<T> {
    return this.deleteJson<T>(`/api/wallets/DeleteObject/${entityType}/${encodeURIComponent(String(id))}`);
  }
  GetGlobalProp(name: string): Observable<string> {
    return this.getText(`/api/wallets/GetGlobalProp/${encodeURIComponent(name)}`);
  }
  getVersion(): Observable<string> {
    return this.GetGlobalProp('VERSION');
  }

  getRunning<T>(): Observable<T> {
    return this.getJson<T>('/api/jobs/GetRunning');
  }
  runJob(group: string, name: string): Observable<string> {
    return this.postText('/api/jobs/Post', { Group: String(group), Name: String(name) });
  }
  stopJob(group: string, name: string): Observable<string> {
    return this.postText('/api/jobs/Stop', { Group: String(group), Name: String(name) });
  }
  syncTerminals(): Observable<string> {
    return this.runJob('SYSTEM', 'TerminalsSyncJob');
  }
  checkDeal(deal: unknown): Observable<string> {
    return this.postText('/api/brain/CheckDeal', deal);
  }

  /** A chart page of an external charting site. */
  externChartURL(symbol: string): string {
    return `https://www.tradingview.com/chart/?symbol=${encodeURIComponent(symbol)}`;
  }

  /** Local time with the engine's timestamp format; the trailing "Z" is a literal letter. */
  transformDate(date: Date | string | number): string {
    return formatDate(date, this.appConfig.config().dateFormat, 'en-US');
  }
  transformShortDate(date: Date | string | number): string {
    return formatDate(date, this.appConfig.config().shortDateFormat, 'en-US');
  }

  /** Subscribes and shows the reply's text as a success toast, or the error. */
  subscribeNotify(call: Observable<unknown>): void {
    call.subscribe({
      next: (reply) =>
        this.notify.showToast(typeof reply === 'string' ? reply : JSON.stringify(reply), 'success'),
      error: (error) => this.notify.showError(error),
    });
  }
}

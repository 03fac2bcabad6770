import { Injectable } from '@angular/core';
import { finalize, map, Observable, of, shareReplay, tap } from 'rxjs';
import { ApiServiceBase } from '../api-service-base';
import { cachedStatus, cacheEntry, camelKeys, EngineUpdateStatus, UPDATE_CACHE_KEY } from './update-check';

/** The engine's update status for the Updates card, cached in session storage for 30 minutes. */
@Injectable({ providedIn: 'root' })
export class UpdateCheckService extends ApiServiceBase {
  private inFlight: Observable<EngineUpdateStatus> | null = null;

  /** The engine's answer; a cached one unless `force`. Concurrent reads share one request. */
  status(force = false): Observable<EngineUpdateStatus> {
    if (!force) {
      const cached = cachedStatus(sessionStorage.getItem(UPDATE_CACHE_KEY), Date.now());
      if (cached) return of(cached);
    }
    this.inFlight ??= this.kept(this.getJson<unknown>('/api/Update/status')).pipe(
      finalize(() => (this.inFlight = null)),
      shareReplay({ bufferSize: 1, refCount: false }),
    );
    return this.inFlight;
  }

  /** Asks the engine to check its release server now (always a new request). */
  check(): Observable<EngineUpdateStatus> {
    return this.kept(this.postJson<unknown>('/api/Update/check', {}));
  }

  saveSettings(enabled: boolean, intervalHours: number): Observable<EngineUpdateStatus> {
    return this.kept(this.putJson<unknown>('/api/Update/settings', { enabled, intervalHours }));
  }

  private kept(call: Observable<unknown>): Observable<EngineUpdateStatus> {
    return call.pipe(
      map((body) => camelKeys(body) as EngineUpdateStatus),
      tap((status) => sessionStorage.setItem(UPDATE_CACHE_KEY, cacheEntry(status, Date.now()))),
    );
  }
}

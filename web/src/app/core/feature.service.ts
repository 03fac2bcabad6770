import { HttpClient } from '@angular/common/http';
import { computed, Injectable, inject, signal } from '@angular/core';
import { toObservable } from '@angular/core/rxjs-interop';
import { firstValueFrom, from, map, Observable, of, race, timer } from 'rxjs';
import { AppConfigService } from './app-config.service';
import { isScreenEnabled, offeredFrom, ScreenSet } from './features';
import { SessionStore } from './session-store.service';

export const FEATURE_WAIT_MS = 5000;

/** Which screens are offered: the build list, narrowed by the engine's list once signed in. */
@Injectable({ providedIn: 'root' })
export class FeatureService {
  private readonly http = inject(HttpClient);
  private readonly config = inject(AppConfigService);
  private readonly session = inject(SessionStore);
  private readonly offered = signal<ReadonlySet<number> | null>(null);
  private inFlight: Promise<void> | null = null;

  private readonly screenSet = computed<ScreenSet>(() => ({
    production: this.config.config().production,
    buildList: this.config.config().enabledFeatures,
    offered: this.offered(),
  }));
  private readonly screenSet$ = toObservable(this.screenSet);

  isScreenEnabled(id: number): boolean {
    return isScreenEnabled(id, this.screenSet());
  }

  isScreenInBuild(id: number): boolean {
    return this.config.config().enabledFeatures.includes(id);
  }

  /** Answers once the engine's list is known, waiting at most 5 s (then: not offered). */
  isScreenEnabledOnceLoaded$(id: number): Observable<boolean> {
    if (!this.config.config().production || this.offered() !== null || !this.session.current()) {
      return of(this.isScreenEnabled(id));
    }
    return race(
      from(this.load()).pipe(map(() => this.isScreenEnabled(id))),
      timer(FEATURE_WAIT_MS).pipe(map(() => false)),
    );
  }

  /** The screen set as it changes (the menu recomputes from it). */
  getScreenFeatures$(): Observable<ScreenSet> {
    return this.screenSet$;
  }

  /** Asks the engine again (after every sign-in). */
  refreshAll(): Promise<void> {
    this.inFlight = null;
    return this.load();
  }

  reset(): void {
    this.inFlight = null;
    this.offered.set(null);
  }

  private load(): Promise<void> {
    if (!this.session.current()) return Promise.resolve();
    this.inFlight ??= this.fetch();
    return this.inFlight;
  }

  private async fetch(): Promise<void> {
    const { baseURL, name, enabledFeatures } = this.config.config();
    const buildType = encodeURIComponent(name || 'default');
    try {
      const reply = await firstValueFrom(
        this.http.get<unknown>(`${baseURL}/api/config/features?buildType=${buildType}`),
      );
      const offered = offeredFrom(reply, enabledFeatures);
      this.offered.set(offered);
      console.info(`[FeatureService] Screen features loaded: ${offered.size} (build: ${name})`);
    } catch {
      console.warn('[FeatureService] Failed to load screen features from server, using build defaults');
      this.offered.set(new Set(enabledFeatures));
    }
  }
}

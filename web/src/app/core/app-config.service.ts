import { HttpBackend, HttpClient } from '@angular/common/http';
import { computed, Injectable, inject, signal } from '@angular/core';
import { toObservable } from '@angular/core/rxjs-interop';
import { firstValueFrom } from 'rxjs';
import { environment } from '../../environments/environment';
import { AppConfig, applyConfigDocument, configCandidates, configFromBuild } from './app-config';
import { insideDesktopHost } from './host-bridge';

/** The runtime configuration: build defaults, then the engine's GET /api/config. */
@Injectable({ providedIn: 'root' })
export class AppConfigService {
  // Unauthenticated and without the retry rules: the configuration decides where the engine is.
  private readonly http = new HttpClient(inject(HttpBackend));
  private readonly current = signal<AppConfig>(configFromBuild(environment));
  private readonly loadedFlag = signal(false);

  /** The configuration in force. */
  readonly config = this.current.asReadonly();
  /** True once a start-up load has finished (with the engine's document or the defaults). */
  readonly isLoaded = this.loadedFlag.asReadonly();
  readonly isLoaded$ = toObservable(this.loadedFlag);
  /** The desktop build: `name` is "desktop". */
  readonly isDesktopBuild = computed(() => this.current().name === 'desktop');

  get baseURL(): string {
    return this.current().baseURL;
  }

  /** The start-up step: the first candidate answering a JSON object wins. */
  async load(): Promise<void> {
    const page = {
      protocol: location.protocol,
      documentBase: document.baseURI,
      hostBridgePresent: insideDesktopHost(),
    };
    for (const url of configCandidates(this.current(), page)) {
      try {
        const doc = await firstValueFrom(this.http.get<unknown>(url));
        if (typeof doc === 'object' && doc !== null && !Array.isArray(doc)) {
          this.setConfig(doc as Record<string, unknown>);
          this.loadedFlag.set(true);
          return;
        }
      } catch {
        // next candidate
      }
      console.warn('Failed to load config from ' + url);
    }
    this.setConfigDefault();
    this.loadedFlag.set(true);
  }

  /** Re-reads the engine's document (after a sign-in, when it may carry more). */
  async reload(headers: Record<string, string>): Promise<void> {
    const url = this.current().baseURL.replace(/\/+$/, '') + '/api/config';
    const doc = await firstValueFrom(this.http.get<Record<string, unknown>>(url, { headers }));
    if (doc && typeof doc === 'object') this.setConfig(doc);
  }

  setConfig(doc: Record<string, unknown>): void {
    this.current.update((c) => applyConfigDocument(c, doc));
  }

  setConfigDefault(): void {
    this.current.set(configFromBuild(environment));
  }

  /** Forgets a key the engine handed over with the session. */
  clearSecrets(): void {
    this.current.update((c) => ({ ...c, cryptoApiKey: environment.cryptoApiKey }));
  }
}

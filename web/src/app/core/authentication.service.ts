import { HttpClient } from '@angular/common/http';
import { computed, Injectable, inject } from '@angular/core';
import { Router } from '@angular/router';
import { firstValueFrom, map, Observable, tap } from 'rxjs';
import { AppConfigService } from './app-config.service';
import { FeatureService } from './feature.service';
import { isTokenExpired, SessionRecord } from './session';
import { SessionStore } from './session-store.service';
import type { VaultState } from '../vault/vault-api.service';

function hasToken(body: unknown): body is SessionRecord {
  return (
    typeof body === 'object' &&
    body !== null &&
    typeof (body as SessionRecord).access_token === 'string' &&
    (body as SessionRecord).access_token !== ''
  );
}

/** Sign-in, sign-out and the session record. */
@Injectable({ providedIn: 'root' })
export class AuthenticationService {
  private readonly http = inject(HttpClient);
  private readonly config = inject(AppConfigService);
  private readonly features = inject(FeatureService);
  private readonly store = inject(SessionStore);
  private readonly router = inject(Router);

  /** The session record or null. */
  readonly currentUser = this.store.current;
  readonly currentUser$ = this.store.current$;
  readonly isSignedIn = computed(() => this.currentUser() !== null);

  get currentUserValue(): SessionRecord | null {
    return this.store.current();
  }

  /** A record with an unexpired token is present. */
  isAuthenticated(): boolean {
    const record = this.store.current();
    return record !== null && !isTokenExpired(record.access_token, Date.now());
  }

  /** An empty password asks the engine for its automatic sign-in. */
  login(username: string, password: string): Observable<SessionRecord | null> {
    return this.http.post<unknown>(`${this.config.baseURL}/api/token`, { username, password }).pipe(
      map((body) => (hasToken(body) ? body : null)),
      tap((record) => record && this.acceptToken(record)),
    );
  }

  /** The open vault as the engine reports it; null when the engine does not answer. */
  async vaultState(): Promise<VaultState | null> {
    try {
      const state = await firstValueFrom(
        this.http.get<VaultState>(`${this.config.baseURL}/api/vault/Status`),
        {
          defaultValue: null,
        },
      );
      return state && typeof state.open === 'boolean' ? state : null;
    } catch {
      return null;
    }
  }

  /**
   * Signs in without a form where the engine allows it: a desktop vault without accounts. The state
   * is asked first, so a vault with accounts never meets a refused probe; in a browser the first
   * visitor registers instead.
   */
  async tryBootstrap(): Promise<boolean> {
    const state = await this.vaultState();
    if (!state?.open || state.hasAccounts || !this.config.isDesktopBuild()) return false;
    try {
      const body = await firstValueFrom(
        this.http.get<unknown>(`${this.config.baseURL}/api/token/bootstrap`),
        {
          defaultValue: null,
        },
      );
      if (!hasToken(body)) return false;
      this.acceptToken(body);
      return true;
    } catch {
      return false;
    }
  }

  async loginAndRedirect(username: string, password: string, url: string): Promise<void> {
    const record = await firstValueFrom(this.login(username, password), { defaultValue: null });
    if (!record) throw new Error('No response from the server');
    await this.router.navigateByUrl(url);
  }

  logout(): void {
    this.store.clear();
    this.features.reset();
    this.config.clearSecrets();
  }

  /** Signs out and sends the user to the vault selector (desktop) or the sign-in page. */
  signOutAndRedirect(returnUrl = this.router.url): void {
    this.logout();
    void this.router.navigateByUrl(this.signInRoute(returnUrl));
  }

  /** Where a user without a session goes. */
  signInRoute(returnUrl: string): string {
    if (this.config.isDesktopBuild()) return '/vault';
    return this.router.serializeUrl(this.router.createUrlTree(['/login'], { queryParams: { returnUrl } }));
  }

  acceptToken(record: SessionRecord): void {
    this.store.store(record);
    this.config
      .reload({ Authorization: `Bearer ${record.access_token}` })
      .catch((error) => console.warn('Failed to reload config after sign-in:', error));
    void this.features.refreshAll();
  }
}

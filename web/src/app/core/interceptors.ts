import { HttpErrorResponse, HttpInterceptorFn } from '@angular/common/http';
import { effect, Injectable, Injector, inject } from '@angular/core';
import { catchError, throwError } from 'rxjs';
import { AppConfigService } from './app-config.service';
import { AuthenticationService } from './authentication.service';
import { insideDesktopHost } from './host-bridge';
import { FailureRules, retryTransient } from './http-failure';
import { engineSentence } from './i18n/engine-messages';
import { I18nService } from './i18n/i18n.service';
import { SessionStore } from './session-store.service';
import { isAnalyticsUrl, isBrevantApi } from './url-rules';

/** Adds the bearer token to engine requests and the crypto key to analytics requests. */
export const authHeaderInterceptor: HttpInterceptorFn = (req, next) => {
  const { baseURL, analyticsUrl, cryptoApiKey } = inject(AppConfigService).config();
  const record = inject(SessionStore).current();
  const base = document.baseURI;
  if (record?.access_token && isBrevantApi(req.url, baseURL, analyticsUrl, base)) {
    return next(req.clone({ setHeaders: { Authorization: `Bearer ${record.access_token}` } }));
  }
  if (cryptoApiKey && isAnalyticsUrl(req.url, analyticsUrl, base) && !req.headers.has('X-Crypto-API-Key')) {
    return next(req.clone({ setHeaders: { 'X-Crypto-API-Key': cryptoApiKey } }));
  }
  return next(req);
};

/** Holds the sign-out-once latch for the whole UI; a new session re-arms it. */
@Injectable({ providedIn: 'root' })
export class HttpFailurePolicy {
  private readonly injector = inject(Injector);
  readonly rules = new FailureRules({
    insideDesktopHost,
    signOutAndRoute: () => this.injector.get(AuthenticationService).signOutAndRedirect(),
    warn: (message) => console.warn(message),
    error: (message) => console.error(message),
    sentence: (code, params) => {
      const i18n = this.injector.get(I18nService);
      return engineSentence(code, params, (key, p) => i18n.t(key, p));
    },
  });

  constructor() {
    const session = inject(SessionStore);
    effect(() => {
      if (session.current()) this.rules.rearm();
    });
  }
}

/** Retries transient GET failures, applies the 401 rule and turns every failure into an ApiError. */
export const httpErrorInterceptor: HttpInterceptorFn = (req, next) => {
  const policy = inject(HttpFailurePolicy);
  return next(req).pipe(
    retryTransient(req.method),
    catchError((error: unknown) =>
      error instanceof HttpErrorResponse
        ? policy.rules.handle(error, req.method, req.urlWithParams)
        : throwError(() => error),
    ),
  );
};

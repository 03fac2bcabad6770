import { MonoTypeOperatorFunction, Observable, retry, throwError, timer } from 'rxjs';
import { ApiError, apiErrorFrom, CodedSentence } from './api-error';

export const RETRY_STATUSES: ReadonlySet<number> = new Set([0, 502, 503, 504]);
export const MAX_RETRIES = 2;
export const FIRST_RETRY_DELAY_MS = 500;
export const UNAUTHORIZED_MESSAGE = 'Unauthorized - session expired';

/** The parts of a failed HTTP exchange the rules look at. */
export interface HttpFailure {
  status: number;
  statusText: string;
  error: unknown;
}

function statusOf(error: unknown): number | null {
  return typeof error === 'object' && error !== null && typeof (error as HttpFailure).status === 'number'
    ? (error as HttpFailure).status
    : null;
}

/** Retries a GET twice on 0/502/503/504, after 500 ms and then 1000 ms; everything else fails at once. */
export function retryTransient<T>(method: string): MonoTypeOperatorFunction<T> {
  return retry({
    count: method === 'GET' ? MAX_RETRIES : 0,
    delay: (error: unknown, attempt: number) => {
      const status = statusOf(error);
      if (status === null || !RETRY_STATUSES.has(status)) return throwError(() => error);
      return timer(FIRST_RETRY_DELAY_MS * 2 ** (attempt - 1));
    },
  });
}

/** What the failure rules need from the rest of the UI. */
export interface FailureContext {
  insideDesktopHost: () => boolean;
  signOutAndRoute: () => void;
  warn: (message: string) => void;
  error: (message: string) => void;
  /** The user's-language sentence of an engine error code, when the UI knows it. */
  sentence?: CodedSentence;
}

/** Answers the pages expect and show themselves: not worth an error line in the console. */
export function isExpectedAnswer(status: number, url: string): boolean {
  return status === 429 || (status === 401 && isSessionEndpoint(url));
}

export function isSessionEndpoint(url: string): boolean {
  return url.includes('/api/token') || url.includes('/api/config/features');
}

/**
 * Decides what a failed request turns into. The 401 rule signs out only once until the next
 * sign-in calls `rearm`, so a burst of concurrent 401s navigates once.
 */
export class FailureRules {
  private signedOut = false;

  constructor(private readonly ctx: FailureContext) {}

  rearm(): void {
    this.signedOut = false;
  }

  /** An observable that completes silently, or errors with the caller's error. */
  handle(failure: HttpFailure, method: string, url: string): Observable<never> {
    if (failure.status === 401 && !isSessionEndpoint(url)) {
      if (!this.signedOut) {
        this.signedOut = true;
        this.ctx.signOutAndRoute();
      }
      return throwError(() => UNAUTHORIZED_MESSAGE);
    }
    if (failure.status === 0 && (method === 'GET' || method === 'HEAD') && this.ctx.insideDesktopHost()) {
      // The engine-status screen tells the user the engine is down; pages keep what they had.
      this.ctx.warn(`[HttpError] Engine unreachable, ignoring: ${url}`);
      return new Observable<never>((subscriber) => subscriber.complete());
    }
    const apiError: ApiError = apiErrorFrom(
      failure.status,
      failure.statusText,
      failure.error,
      method,
      url,
      this.ctx.sentence,
    );
    const line = `HTTP ${apiError.status}: ${apiError.detail} (${url})`;
    if (isExpectedAnswer(apiError.status, url)) this.ctx.warn(line);
    else this.ctx.error(line);
    return throwError(() => apiError);
  }
}

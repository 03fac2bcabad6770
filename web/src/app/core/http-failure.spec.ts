import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defer, Observable, of, throwError } from 'rxjs';
import { ApiError } from './api-error';
import { FailureRules, retryTransient, UNAUTHORIZED_MESSAGE } from './http-failure';

const failure = (status: number) => ({ status, statusText: 'x', error: null });

/** A request that fails with the given statuses, then answers "ok". */
function flaky(statuses: number[]): { request: Observable<string>; calls: () => number } {
  let calls = 0;
  const request = defer(() => {
    const status = statuses[calls++];
    return status === undefined ? of('ok') : throwError(() => failure(status));
  });
  return { request, calls: () => calls };
}

describe('retryTransient', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('delivers a GET that fails with 503 twice after about 1.5 s', async () => {
    const { request, calls } = flaky([503, 503]);
    const seen: string[] = [];
    request.pipe(retryTransient('GET')).subscribe((v) => seen.push(v));
    await vi.advanceTimersByTimeAsync(499);
    expect(calls()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls()).toBe(2);
    await vi.advanceTimersByTimeAsync(999);
    expect(seen).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(seen).toEqual(['ok']);
    expect(calls()).toBe(3);
  });

  it.each([
    ['POST 502', 'POST', [502], 1],
    ['GET 500', 'GET', [500], 1],
    ['GET 404', 'GET', [404], 1],
    ['GET 0 three times', 'GET', [0, 0, 0], 3],
  ])('%s fails after %i call(s)', async (_name, method, statuses, expectedCalls) => {
    const { request, calls } = flaky(statuses);
    const errors: unknown[] = [];
    request.pipe(retryTransient(method)).subscribe({ error: (e) => errors.push(e) });
    await vi.advanceTimersByTimeAsync(5000);
    expect(calls()).toBe(expectedCalls);
    expect(errors).toHaveLength(1);
  });
});

describe('FailureRules', () => {
  function rules(insideHost = false) {
    const ctx = {
      insideDesktopHost: () => insideHost,
      signOutAndRoute: vi.fn(),
      warn: vi.fn(),
      error: vi.fn(),
    };
    return { ctx, rules: new FailureRules(ctx) };
  }
  const outcome = (o: Observable<never>) => {
    let result: { error?: unknown; completed?: boolean } = {};
    o.subscribe({ error: (error) => (result = { error }), complete: () => (result = { completed: true }) });
    return result;
  };

  it('signs out once for concurrent 401s, and again after a new sign-in', () => {
    const { ctx, rules: r } = rules();
    const results = ['/api/a', '/api/b', '/api/c'].map((url) => outcome(r.handle(failure(401), 'GET', url)));
    expect(ctx.signOutAndRoute).toHaveBeenCalledTimes(1);
    expect(results.every((x) => x.error === UNAUTHORIZED_MESSAGE)).toBe(true);
    r.rearm();
    outcome(r.handle(failure(401), 'GET', '/api/a'));
    expect(ctx.signOutAndRoute).toHaveBeenCalledTimes(2);
  });

  it.each(['/api/token', '/api/token/bootstrap', '/api/config/features?buildType=desktop'])(
    'a 401 from %s is an ApiError and never signs out',
    (url) => {
      const { ctx, rules: r } = rules();
      const result = outcome(
        r.handle(
          { status: 401, statusText: 'Unauthorized', error: 'Invalid e-mail or password.' },
          'POST',
          url,
        ),
      );
      expect(ctx.signOutAndRoute).not.toHaveBeenCalled();
      expect(result.error).toBeInstanceOf(ApiError);
      expect((result.error as ApiError).message).toBe('Invalid e-mail or password.');
    },
  );

  it.each([
    ['GET inside the host completes silently', true, 'GET', true],
    ['HEAD inside the host completes silently', true, 'HEAD', true],
    ['POST inside the host fails', true, 'POST', false],
    ['GET in a browser fails', false, 'GET', false],
  ])('status 0: %s', (_name, insideHost, method, silent) => {
    const { rules: r } = rules(insideHost);
    const result = outcome(r.handle(failure(0), method, 'http://127.0.0.1:2020/api/x'));
    expect(result.completed === true).toBe(silent);
    if (!silent) expect((result.error as ApiError).status).toBe(0);
  });
});

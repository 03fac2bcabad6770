import { describe, expect, it, vi } from 'vitest';
import { fakeJwt } from '../../testing/jwt';
import { isTokenExpired } from './session';
import { admit } from './session-gate';

function gate(token: string | null, bootstrap: boolean) {
  let record = token;
  return {
    isAuthenticated: () => record !== null && !isTokenExpired(record, Date.now()),
    hasRecord: () => record !== null,
    logout: vi.fn(() => (record = null)),
    tryBootstrap: vi.fn(async () => bootstrap),
    signInRoute: (url: string) => `/login?returnUrl=${encodeURIComponent(url)}`,
  };
}

describe('admit', () => {
  it('passes a valid session without asking the engine', async () => {
    const g = gate(fakeJwt({ exp: Date.now() / 1000 + 60 }), false);
    expect(await admit(g, '/dashboard', () => {})).toBe(true);
    expect(g.tryBootstrap).not.toHaveBeenCalled();
  });

  it.each([
    [
      'a token without exp, bootstrap refused',
      fakeJwt({ sub: 'a' }),
      false,
      '/login?returnUrl=%2Fdashboard',
      true,
    ],
    ['a token without exp, bootstrap granted', fakeJwt({ sub: 'a' }), true, true, true],
    ['no session, bootstrap granted', null, true, true, false],
    ['no session, bootstrap refused', null, false, '/login?returnUrl=%2Fdashboard', false],
  ])('%s', async (_name, token, bootstrap, verdict, signsOut) => {
    const g = gate(token, bootstrap);
    const log = vi.fn();
    expect(await admit(g, '/dashboard', log)).toBe(verdict);
    expect(g.tryBootstrap).toHaveBeenCalledTimes(1);
    expect(g.logout).toHaveBeenCalledTimes(signsOut ? 1 : 0);
    if (signsOut) expect(log).toHaveBeenCalledWith('AuthGuard: token expired, logging out');
  });
});

import { describe, expect, it } from 'vitest';
import { ApiError } from '../core/api-error';
import { MAX_WAIT_SECONDS, retryAfterSeconds } from './sign-in-wait';
import { registrationProblem } from './registration';

const refused = (status: number, params: Record<string, string | number | boolean> = {}) =>
  new ApiError(status, '', 'x', null, status === 429 ? 'auth.throttled' : null, params);

describe('retryAfterSeconds', () => {
  it.each([
    ['the engine figure', refused(429, { seconds: 8 }), 8],
    ['a fraction rounded up', refused(429, { seconds: 1.2 }), 2],
    ['no figure', refused(429), 1],
    ['zero', refused(429, { seconds: 0 }), 1],
    ['a huge figure', refused(429, { seconds: 1e9 }), MAX_WAIT_SECONDS],
    ['a wrong password', refused(401), null],
  ])('%s', (_name, error, seconds) => {
    expect(retryAfterSeconds(error)).toBe(seconds);
  });
});

describe('registrationProblem', () => {
  it.each([
    ['me@example.org', 'pw', 'pw', null],
    ['me@example', 'pw', 'pw', 'Enter a valid email address.'],
    ['me@example.org', '', '', 'Choose a password.'],
    ['me@example.org', 'pw', 'pW', 'The passwords do not match.'],
  ])('%s / %s / %s', (email, password, repeat, problem) => {
    expect(registrationProblem(email, password, repeat)).toBe(problem);
  });
});

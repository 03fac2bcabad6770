import { describe, expect, it } from 'vitest';
import { fakeJwt } from '../../testing/jwt';
import { isTokenExpired, parseSession } from './session';

const now = Date.UTC(2026, 0, 1);

describe('isTokenExpired', () => {
  it.each([
    ['no exp claim', fakeJwt({ sub: 'a@b.c' }), true],
    ['exp in the past', fakeJwt({ exp: now / 1000 - 1 }), true],
    ['exp in the future', fakeJwt({ exp: now / 1000 + 3600 }), false],
    ['exp as text', fakeJwt({ exp: String(now / 1000 + 3600) }), true],
    ['payload not JSON', 'a.bm90IGpzb24.c', true],
    ['one part only', 'abc', true],
    ['empty token', '', true],
    ['unicode subject', fakeJwt({ exp: now / 1000 + 60, sub: 'jürgen@例え.jp' }), false],
  ])('%s', (_name, token, expired) => {
    expect(isTokenExpired(token, now)).toBe(expired);
  });
});

describe('parseSession', () => {
  it.each([
    ['{"access_token":"x","userName":"a"}', true],
    ['{"userName":"a"}', false],
    ['not json', false],
    [null, false],
  ])('%s', (text, present) => {
    expect(parseSession(text) !== null).toBe(present);
  });
});

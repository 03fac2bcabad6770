import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../core/api-error';
import {
  expectResponse,
  generatePassword,
  isSecuredPath,
  isValidEmail,
  PASSWORD_ALPHABET,
  ServerDownError,
} from './vault-rules';

describe('generatePassword', () => {
  it('uses the 57-character alphabet without look-alikes', () => {
    expect(PASSWORD_ALPHABET).toHaveLength(57);
    expect(PASSWORD_ALPHABET).not.toMatch(/[IOl01]/);
  });

  it('asks the generator for 20 values and takes each modulo 57, in four groups of five', () => {
    const fill = vi.fn((values: Uint32Array) => {
      values.forEach((_, i) => (values[i] = i === 0 ? 57 * 1000 + 56 : i));
      return values;
    });
    const password = generatePassword(fill);
    expect(fill.mock.calls[0][0]).toHaveLength(20);
    expect(password).toBe('9BCDE-FGHJK-LMNPQ-RSTUV');
  });

  it('builds 23 characters from the alphabet with real random values', () => {
    for (let i = 0; i < 50; i++) {
      const password = generatePassword((v) => crypto.getRandomValues(v));
      expect(password).toMatch(/^[A-HJ-NP-Za-km-z2-9]{5}(-[A-HJ-NP-Za-km-z2-9]{5}){3}$/);
      expect(password).toHaveLength(23);
    }
  });
});

describe('isValidEmail', () => {
  it.each([
    ['me@example.com', true],
    ['a@b.c', true],
    ['me@example', false],
    ['me @example.com', false],
    ['@example.com', false],
    ['me@.com', false],
    ['', false],
  ])('%s → %s', (email, valid) => expect(isValidEmail(email)).toBe(valid));
});

describe('isSecuredPath', () => {
  it.each([
    ['/home/me/Family.BRVDB', true],
    ['/home/me/family.brvdb', true],
    ['/home/me/family.brvdb.bak', false],
    ['/home/me/family.sqlite', false],
    ['/home/me/brvdb', false],
  ])('%s → %s', (path, secured) => expect(isSecuredPath(path, 'brvdb')).toBe(secured));
});

describe('expectResponse', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const options = (attempts: number, warn = vi.fn()) => ({
    operation: 'open' as const,
    attempts,
    waitForServer: vi.fn(async () => undefined),
    sleep: (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms)),
    warn,
    t: (key: string) => key,
  });

  it('tries again after 1, 2 and 3 s when the replies are empty, and takes the fourth', async () => {
    const sentAt: number[] = [];
    const start = Date.now();
    const replies = [null, undefined, '', { migrated: false }];
    const send = vi.fn(async () => {
      sentAt.push(Date.now() - start);
      return replies[sentAt.length - 1];
    });
    const warn = vi.fn();
    const o = options(4, warn);
    const result = expectResponse(send, o);
    await vi.advanceTimersByTimeAsync(6000);
    await expect(result).resolves.toEqual({ migrated: false });
    expect(sentAt).toEqual([0, 1000, 3000, 6000]);
    expect(o.waitForServer).toHaveBeenCalledTimes(4);
    expect(warn.mock.calls.map((c) => c[0])).toEqual([
      '[Vault] No response to open (attempt 1/4)',
      '[Vault] No response to open (attempt 2/4)',
      '[Vault] No response to open (attempt 3/4)',
    ]);
  });

  it('counts an unreachable engine as no answer and fails with the server-down text', async () => {
    const send = vi.fn(async () => {
      throw new ApiError(0, '', 'Server unreachable');
    });
    const result = expectResponse(send, { ...options(1), operation: 'create' }).catch((e) => e);
    await vi.advanceTimersByTimeAsync(10);
    const error = await result;
    expect(error).toBeInstanceOf(ServerDownError);
    expect(error.message).toContain('try to create the vault again in a moment.');
  });

  it('ends at once on any other error', async () => {
    const send = vi.fn(async () => {
      throw new ApiError(401, 'Unauthorized', 'The password is wrong.');
    });
    await expect(expectResponse(send, options(4))).rejects.toThrow('The password is wrong.');
    expect(send).toHaveBeenCalledTimes(1);
  });
});

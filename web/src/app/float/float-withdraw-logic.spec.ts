import { describe, expect, it } from 'vitest';
import { activates, estimateRequest, withdrawRequest } from './float-withdraw-logic';

describe('withdrawal requests', () => {
  it('sends the whole balance as a null amount at 100 % and the slice otherwise', () => {
    expect(withdrawRequest('TRX', 100, 42.5, 7)).toEqual({ Asset: 'TRX', Amount: null, AllowlistId: 7 });
    expect(withdrawRequest('TRX', 33, 14.02, 7)).toEqual({ Asset: 'TRX', Amount: 14.02, AllowlistId: 7 });
  });
});

describe('the Tron fee estimate', () => {
  it.each([
    ['TRX', 7, true],
    ['USDT-TRC20', 7, true],
    ['USDT-TRC20', null, false],
    ['USDT', 7, false],
    ['BTC', 7, false],
  ] as const)('%s with destination %s is estimated: %s', (coin, id, wanted) => {
    expect(estimateRequest(coin, 50, 1.5, id) !== null).toBe(wanted);
  });

  it('asks with the same amount the withdrawal would send', () => {
    expect(estimateRequest('USDT-TRC20', 100, 250, 3)).toEqual({
      Asset: 'USDT-TRC20',
      Amount: null,
      AllowlistId: 3,
    });
    expect(estimateRequest('USDT-TRC20', 10, 25, 3)).toEqual({
      Asset: 'USDT-TRC20',
      Amount: 25,
      AllowlistId: 3,
    });
  });

  it('names the activation only when it burns something', () => {
    expect(activates({ FeeTrx: 0, Energy: 0, ActivationTrx: 1.1, Warnings: [] })).toBe(true);
    expect(activates({ FeeTrx: 27.3, Energy: 64285, ActivationTrx: 0, Warnings: [] })).toBe(false);
  });
});

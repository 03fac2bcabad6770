import { describe, expect, it } from 'vitest';
import { ApiError } from '../core/api-error';
import { ledgerErrorText } from './engine-sentences';

const t = (key: string, params?: Record<string, unknown>) =>
  `T(${key})${params ? JSON.stringify(params) : ''}`;

describe('ledger refusals', () => {
  it.each([
    [new ApiError(400, 'Bad Request', 'Choose an expense category.'), 'T(Choose an expense category.)'],
    [
      new ApiError(400, 'Bad Request', 'There is no USD rate for GBP. Add one under Rates first.'),
      'T(There is no USD rate for {currency}. Add one under Rates first.){"currency":"GBP"}',
    ],
    [
      new ApiError(0, '', 'Server unreachable, your change was not saved. Try again.'),
      'Server unreachable, your change was not saved. Try again.',
    ],
  ])('%s reads %s', (error, text) => {
    expect(ledgerErrorText(error, t)).toBe(text);
  });
});

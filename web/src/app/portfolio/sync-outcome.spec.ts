import { describe, expect, it } from 'vitest';
import { syncOutcome } from './sync-outcome';

describe('syncOutcome', () => {
  it('is a success with the reply message, or none for the screen text', () => {
    expect(syncOutcome({ Message: '3 exchange coins synchronised.', Failed: 0, Errors: [] })).toEqual({
      kind: 'success',
      message: '3 exchange coins synchronised.',
    });
    expect(syncOutcome(null)).toEqual({ kind: 'success', message: null });
    expect(syncOutcome({ Message: '  ' })).toEqual({ kind: 'success', message: null });
  });

  it('warns on failures and lists the first five errors with the rest counted', () => {
    const errors = ['a', 'b', 'c', 'd', 'e', 'f', 'g'];
    expect(syncOutcome({ Message: 'done', Failed: 7, Errors: errors })).toEqual({
      kind: 'partial',
      message: 'done',
      errors: ['a', 'b', 'c', 'd', 'e'],
      more: 2,
    });
    expect(syncOutcome({ Message: 'done', Failed: 1 })).toEqual({
      kind: 'partial',
      message: 'done',
      errors: [],
      more: 0,
    });
    expect(syncOutcome({ Errors: ['x'] })).toEqual({ kind: 'partial', message: '', errors: ['x'], more: 0 });
  });
});

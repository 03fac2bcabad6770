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

  it("says coded sentences in the user's language and keeps unknown ones in English", () => {
    const t = (key: string, params?: Record<string, unknown>) =>
      `<${key.replace(/\{(\w+)\}/g, (_m, n: string) => String(params?.[n]))}>`;
    const reply = {
      Message: '4 exchange coins synchronised, 1 without a symbol.',
      Code: 'portfolio.sync_done',
      Params: { synced: '4', unmatched: '1' },
      Failed: 1,
      Errors: ['KuCoin holds PEPE, but no coin in the vault stands for it: add a symbol for PEPE.', 'odd'],
      ErrorNotes: [{ Code: 'portfolio.sync_unmatched', Params: { currency: 'PEPE' } }, { Code: 'nope' }],
    };
    expect(syncOutcome(reply, t)).toEqual({
      kind: 'partial',
      message: '<4 exchange coins synchronised, 1 without a symbol.>',
      errors: ['<KuCoin holds PEPE, but no coin in the vault stands for it: add a symbol for PEPE.>', 'odd'],
      more: 0,
    });
    expect(syncOutcome(reply).message).toBe(reply.Message);
  });
});

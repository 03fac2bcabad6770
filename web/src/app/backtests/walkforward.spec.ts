import { describe, expect, it } from 'vitest';
import { applyPush, startedIds } from './walkforward';

describe('walk-forward push messages', () => {
  const shown = { status: 'Running', progress: 0.4, symbol: 'US100' };
  it('a message for another study changes nothing', () => {
    expect(applyPush('a', shown, { wfId: 'b', status: 'Completed' }, true)).toBeNull();
    expect(applyPush(null, shown, { wfId: 'a', status: 'Completed' }, true)).toBeNull();
    expect(applyPush('a', shown, null, true)).toBeNull();
  });
  it('takes status, progress and message; a finished study is fetched once more', () => {
    expect(
      applyPush('a', shown, { wfId: 'a', status: 'Running', progress: 0.5, message: 'seg 2' }, true),
    ).toEqual({
      status: { status: 'Running', progress: 0.5, message: 'seg 2', symbol: 'US100' },
      reselect: false,
    });
    expect(applyPush('a', shown, { wfId: 'a', status: 'Completed', progress: 1 }, true)?.reselect).toBe(true);
    // Polling already ended: a later message restarts it.
    expect(applyPush('a', shown, { wfId: 'a', status: 'Completed', progress: 1 }, false)?.reselect).toBe(
      true,
    );
  });
  it('reads the ids of a start answer', () => {
    expect(startedIds({ wfIds: ['x', 'y'] })).toEqual(['x', 'y']);
    expect(startedIds({ wfId: 'x' })).toEqual(['x']);
    expect(startedIds({})).toEqual([]);
  });
});

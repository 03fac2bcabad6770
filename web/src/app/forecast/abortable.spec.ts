import { Subject } from 'rxjs';
import { describe, expect, it } from 'vitest';
import { untilAborted } from './abortable';

describe('cancellable requests', () => {
  it('answer when not aborted', async () => {
    const answer = new Subject<number>();
    const result = untilAborted(answer, new AbortController().signal);
    answer.next(7);
    await expect(result).resolves.toBe(7);
  });
  it('drop the request and reject once aborted', async () => {
    const answer = new Subject<number>();
    const aborter = new AbortController();
    const result = untilAborted(answer, aborter.signal);
    expect(answer.observed).toBe(true);
    aborter.abort();
    await expect(result).rejects.toMatchObject({ name: 'AbortError' });
    expect(answer.observed).toBe(false);
  });
});

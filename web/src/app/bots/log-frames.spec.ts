import { describe, expect, it } from 'vitest';
import { MAX_LOG_CHARS } from './bots-logic';
import { LogFrameBatcher, applyLogFrames, logTail } from './log-frames';

describe('log frames', () => {
  it('appends, clears and replaces as the hub says, in order', () => {
    expect(
      applyLogFrames('old\n', [
        { type: 0, message: '"a"' },
        { type: 0, message: 'b\\nc' },
      ]),
    ).toBe('old\na\nb\nc\n');
    expect(
      applyLogFrames('old\n', [
        { type: 0, message: 'a' },
        { type: 1, message: '' },
        { type: 0, message: 'b' },
      ]),
    ).toBe('b\n');
    expect(
      applyLogFrames('old\n', [
        { type: 2, message: '"kept"' },
        { type: 0, message: 'x' },
      ]),
    ).toBe('"kept"\nx\n');
    expect(applyLogFrames('old\n', [{ type: 7, message: 'ignored' }])).toBe('old\n');
  });

  it('keeps only the newest characters of a buffer', () => {
    const long = 'x'.repeat(MAX_LOG_CHARS);
    expect(applyLogFrames(long, [{ type: 0, message: 'end' }])).toHaveLength(MAX_LOG_CHARS);
  });

  it('hands over every changed buffer once per frame', () => {
    const buffers: Record<string, string> = { a: 'one\n' };
    const frames: (() => void)[] = [];
    let applied = 0;
    const batcher = new LogFrameBatcher(
      (key) => buffers[key] ?? '',
      (changed) => {
        applied++;
        Object.assign(buffers, changed);
      },
      (run) => frames.push(run),
    );
    batcher.push({ key: 'a', type: 0, message: 'two' });
    batcher.push({ key: 'b', type: 0, message: 'x' });
    batcher.push({ key: 'a', type: 0, message: 'three' });
    expect(frames).toHaveLength(1);
    expect(buffers['a']).toBe('one\n');
    frames.shift()!();
    expect(applied).toBe(1);
    expect(buffers).toEqual({ a: 'one\ntwo\nthree\n', b: 'x\n' });
    batcher.push({ key: 'a', type: 1, message: '' });
    frames.shift()!();
    expect(buffers['a']).toBe('');
  });

  it.each([
    ['a\nb\nc\n', 2, 'b\nc\n'],
    ['a\nb\nc', 2, 'b\nc'],
    ['a\nb\n', 5, 'a\nb\n'],
    ['', 3, ''],
  ])('the tail of %j over %d lines is %j', (text, lines, tail) => expect(logTail(text, lines)).toBe(tail));
});

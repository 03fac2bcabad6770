import { describe, expect, it } from 'vitest';
import { MAX_LOG_CHARS } from './bots-logic';
import {
  EMPTY_LOG,
  LogBuffer,
  LogFrameBatcher,
  applyLogFrames,
  lineCount,
  logDelta,
  logTail,
  piecesToColour,
  piecesToDrop,
  replacedLog,
  splitLines,
} from './log-frames';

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
    const buffers: Record<string, LogBuffer> = { a: { ...EMPTY_LOG, text: 'one\n' } };
    const frames: (() => void)[] = [];
    let applied = 0;
    const batcher = new LogFrameBatcher(
      (key) => buffers[key] ?? EMPTY_LOG,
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
    expect(buffers['a'].text).toBe('one\n');
    frames.shift()!();
    expect(applied).toBe(1);
    expect(buffers['a']).toEqual({ text: 'one\ntwo\nthree\n', resets: 0, added: 10 });
    expect(buffers['b']).toEqual({ text: 'x\n', resets: 0, added: 2 });
    batcher.push({ key: 'a', type: 1, message: '' });
    frames.shift()!();
    expect(buffers['a']).toEqual({ text: '', resets: 1, added: 0 });
  });

  it('tells a view what to append, or to draw afresh', () => {
    const shown = { text: 'a\n', resets: 2, added: 2 };
    const grown = { text: 'a\nb\nc\n', resets: 2, added: 6 };
    expect(logDelta(shown, grown)).toBe('b\nc\n');
    expect(logDelta(grown, grown)).toBe('');
    expect(logDelta(null, grown)).toBeNull();
    expect(logDelta(shown, replacedLog(grown, 'new\n'))).toBeNull();
    // The buffer dropped its oldest characters: what was appended is still at its end.
    const capped = { text: 'x'.repeat(MAX_LOG_CHARS), resets: 2, added: MAX_LOG_CHARS + 10 };
    expect(logDelta({ resets: 2, added: MAX_LOG_CHARS }, capped)).toBe('x'.repeat(10));
    expect(logDelta({ resets: 2, added: 0 }, capped)).toBeNull();
  });

  it.each([
    ['', 0],
    ['a', 1],
    ['a\n', 1],
    ['a\nb', 2],
    ['\n\n', 2],
  ])('%j holds %d line(s)', (text, n) => expect(lineCount(text)).toBe(n));

  it.each([
    ['a\nb\nc\n', 2, ['a\nb\n', 'c\n']],
    ['a\nb\nc', 2, ['a\nb\n', 'c']],
    ['a\nb\n', 2, ['a\nb\n']],
    ['\n\n\n', 1, ['\n', '\n', '\n']],
    ['', 3, []],
  ])('%j cut every %d lines gives %j', (text, lines, pieces) =>
    expect(splitLines(text, lines)).toEqual(pieces),
  );

  it('drops the oldest pieces while enough lines stay, never the newest', () => {
    expect(piecesToDrop([50, 50, 50], 100)).toBe(1);
    expect(piecesToDrop([50, 50, 50], 101)).toBe(0);
    expect(piecesToDrop([10, 10, 600], 500)).toBe(2);
    expect(piecesToDrop([600], 500)).toBe(0);
    expect(piecesToDrop([], 500)).toBe(0);
  });

  it('colours the newest pieces up to the wanted lines, stopping at coloured ones', () => {
    const p = (lines: number, coloured = false) => ({ lines, coloured });
    expect(piecesToColour([p(50), p(50), p(50)], 80)).toBe(1);
    expect(piecesToColour([p(50, true), p(10), p(10)], 80)).toBe(1);
    expect(piecesToColour([p(50), p(10, true)], 80)).toBe(2);
    expect(piecesToColour([], 80)).toBe(0);
  });

  it.each([
    ['a\nb\nc\n', 2, 'b\nc\n'],
    ['a\nb\nc', 2, 'b\nc'],
    ['a\nb\n', 5, 'a\nb\n'],
    ['', 3, ''],
  ])('the tail of %j over %d lines is %j', (text, lines, tail) => expect(logTail(text, lines)).toBe(tail));
});

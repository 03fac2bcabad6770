import { describe, expect, it } from 'vitest';
import { bugReportValid, downloadName, streamLine, viewHeight } from './logs-logic';

describe('downloadName', () => {
  const day = new Date(2026, 2, 5);
  it.each([
    ['Engine Log', 'engine-log-2026-03-05.log'],
    ['UI (live)', 'ui--live--2026-03-05.log'],
    ['', 'brevant-log-2026-03-05.log'],
    [null, 'brevant-log-2026-03-05.log'],
  ])('%j downloads as %s', (title, name) => {
    expect(downloadName(title, day)).toBe(name);
  });
});

describe('streamLine', () => {
  it.each([
    ['"hello"', 'hello'],
    ['a\\nb', 'a\nb'],
    ['"', '"'],
  ])('%j is %j', (message, line) => {
    expect(streamLine(message)).toBe(line);
  });
});

it('keeps the view at least 380 px high', () => {
  expect(viewHeight(800, 200)).toBe(572);
  expect(viewHeight(500, 200)).toBe(380);
});

it.each([
  ['ab', 'long enough message', false],
  ['Bug', 'short', false],
  ['Bug', 'long enough message', true],
])('bug report %j / %j valid: %s', (s, m, ok) => {
  expect(bugReportValid(s, m)).toBe(ok);
});

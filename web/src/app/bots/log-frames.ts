import { capLog, hubLine } from './bots-logic';

/** Lines of a log the panel shows: its newest ones, so a long log stays cheap to lay out. */
export const SHOWN_LOG_LINES = 500;

/** A hub log frame: 0 appends a line, 1 clears, 2 replaces the text. */
export interface LogFrame {
  key: string;
  type: number;
  message: string;
}

/** A log buffer: its text, and enough of its history for a view to append only what is new. */
export interface LogBuffer {
  text: string;
  /** How often the buffer was replaced or emptied. */
  resets: number;
  /** Characters appended since the last reset; older ones may have left the text. */
  added: number;
}

export const EMPTY_LOG: LogBuffer = { text: '', resets: 0, added: 0 };

interface Pending {
  /** The text the appends go after; undefined keeps the buffer's current text. */
  base?: string;
  pieces: string[];
}

/** The buffer after `frames` (oldest first), applied to `current` at once. */
export function applyLogFrames(current: string, frames: readonly Omit<LogFrame, 'key'>[]): string {
  const p: Pending = { pieces: [] };
  for (const f of frames) fold(p, f.type, f.message);
  return settle({ ...EMPTY_LOG, text: current }, p).text;
}

function fold(p: Pending, type: number, message: string): void {
  if (type === 0) p.pieces.push(hubLine(message, true));
  else if (type === 1) {
    p.base = '';
    p.pieces = [];
  } else if (type === 2) {
    p.base = hubLine(message, false);
    p.pieces = [];
  }
}

function settle(buffer: LogBuffer, p: Pending): LogBuffer {
  const added = p.pieces.join('');
  if (p.base !== undefined) return { text: capLog(p.base + added), resets: buffer.resets + 1, added: 0 };
  if (!added) return buffer;
  return { text: capLog(buffer.text + added), resets: buffer.resets, added: buffer.added + added.length };
}

/** `buffer` holding `text` outright. */
export function replacedLog(buffer: LogBuffer, text: string): LogBuffer {
  return { text: capLog(text), resets: buffer.resets + 1, added: 0 };
}

/**
 * What a view that shows `seen` appends to show `now`; null when it must draw `now` afresh
 * (nothing shown yet, the buffer replaced or emptied since).
 */
export function logDelta(seen: Omit<LogBuffer, 'text'> | null, now: LogBuffer): string | null {
  if (!seen || seen.resets !== now.resets) return null;
  const n = now.added - seen.added;
  if (n < 0 || n > now.text.length) return null;
  return now.text.slice(now.text.length - n);
}

/** The newest `lines` lines of `text`. */
export function logTail(text: string, lines = SHOWN_LOG_LINES): string {
  let at = text.length;
  // A final line break ends the last line rather than starting another.
  if (text.endsWith('\n')) at--;
  for (let n = 0; n < lines; n++) {
    at = text.lastIndexOf('\n', at - 1);
    if (at < 0) return text;
  }
  return text.slice(at + 1);
}

/**
 * Collects hub log frames and hands the changed buffers over once per animation frame, so a
 * fast stream costs one repaint per frame instead of one per line.
 */
export class LogFrameBatcher {
  private pending = new Map<string, Pending>();
  private scheduled = false;

  constructor(
    private readonly current: (key: string) => LogBuffer,
    private readonly apply: (changed: Record<string, LogBuffer>) => void,
    private readonly schedule: (run: () => void) => void = (run) => requestAnimationFrame(() => run()),
  ) {}

  push(frame: LogFrame): void {
    if (frame.type !== 0 && frame.type !== 1 && frame.type !== 2) return;
    let p = this.pending.get(frame.key);
    if (!p) this.pending.set(frame.key, (p = { pieces: [] }));
    fold(p, frame.type, frame.message);
    if (!this.scheduled) {
      this.scheduled = true;
      this.schedule(() => this.flush());
    }
  }

  /** Applies what has arrived now. */
  flush(): void {
    this.scheduled = false;
    if (!this.pending.size) return;
    const changed: Record<string, LogBuffer> = {};
    for (const [key, p] of this.pending) changed[key] = settle(this.current(key), p);
    this.pending.clear();
    this.apply(changed);
  }
}

/** The lines of `text`, a final line break ending the last rather than starting another. */
export function lineCount(text: string): number {
  if (!text) return 0;
  let n = 0;
  for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) n++;
  return text.endsWith('\n') ? n : n + 1;
}

/** How many of the oldest pieces (their line counts, oldest first) can go while `keep` lines stay. */
export function piecesToDrop(lines: readonly number[], keep: number): number {
  let left = lines.reduce((a, b) => a + b, 0);
  let n = 0;
  while (n < lines.length - 1 && left - lines[n] >= keep) left -= lines[n++];
  return n;
}

/**
 * The first of the newest pieces that together hold `want` lines, stopping after a piece already
 * coloured; `pieces.length` when the newest is coloured already.
 */
export function piecesToColour(
  pieces: readonly { lines: number; coloured: boolean }[],
  want: number,
): number {
  let from = pieces.length;
  let lines = 0;
  while (from > 0 && lines < want && !pieces[from - 1].coloured) lines += pieces[--from].lines;
  return from;
}

/** `text` cut after every `lines`-th line break, each piece holding at most `lines` lines. */
export function splitLines(text: string, lines: number): string[] {
  const pieces: string[] = [];
  let from = 0;
  while (from < text.length) {
    let at = from - 1;
    for (let n = 0; n < lines && at + 1 < text.length; n++) {
      const next = text.indexOf('\n', at + 1);
      at = next < 0 ? text.length - 1 : next;
    }
    pieces.push(text.slice(from, at + 1));
    from = at + 1;
  }
  return pieces;
}

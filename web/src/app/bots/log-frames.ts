import { capLog, hubLine } from './bots-logic';

/** Lines of a log the panel shows: its newest ones, so a long log stays cheap to lay out. */
export const SHOWN_LOG_LINES = 500;

/** A hub log frame: 0 appends a line, 1 clears, 2 replaces the text. */
export interface LogFrame {
  key: string;
  type: number;
  message: string;
}

interface Pending {
  /** The text the appends go after; undefined keeps the buffer's current text. */
  base?: string;
  pieces: string[];
}

/** The buffer after `frames` (oldest first), applied to `current` at once. */
export function applyLogFrames(current: string, frames: readonly Omit<LogFrame, 'key'>[]): string {
  const p: Pending = { pieces: [] };
  for (const f of frames) fold(p, f.type, f.message);
  return settle(current, p);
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

function settle(current: string, p: Pending): string {
  return capLog((p.base ?? current) + p.pieces.join(''));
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
    private readonly current: (key: string) => string,
    private readonly apply: (changed: Record<string, string>) => void,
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
    const changed: Record<string, string> = {};
    for (const [key, p] of this.pending) changed[key] = settle(this.current(key), p);
    this.pending.clear();
    this.apply(changed);
  }
}

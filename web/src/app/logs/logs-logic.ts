import { tk } from '../core/i18n/translate';

/** One log the engine lists. */
export interface LogEntry {
  Name: string;
  TabTitle: string;
  LogType: 'ui' | 'server' | 'expert' | 'system' | string;
  Path?: string;
  DataSource?: string;
  Retired?: boolean;
}

/** The titles the engine gives its logs, shown in the user's language; any other title as it comes. */
export const ENGINE_LOG_TITLES = [tk('Engine'), tk('Engine (previous)'), tk('Desktop host')];

/** Lines loaded from a log file. */
export const LOG_TAIL_LINES = 500;
export const BUG_SUBJECT = { min: 3, max: 120 } as const;
export const BUG_MESSAGE = { min: 10, max: 4000 } as const;

/** A file name for a downloaded log: the tab title made safe, the day and ".log". */
export function downloadName(title: string | null | undefined, day: Date): string {
  const base = (title ?? '').toLowerCase().replace(/[^a-z0-9]/g, '-') || 'brevant-log';
  const y = day.getFullYear();
  const m = String(day.getMonth() + 1).padStart(2, '0');
  const d = String(day.getDate()).padStart(2, '0');
  return `${base}-${y}-${m}-${d}.log`;
}

/** A streamed line: surrounding quotes dropped, escaped line breaks made real. */
export function streamLine(message: string | null | undefined): string {
  let text = message ?? '';
  if (text.length >= 2 && text.startsWith('"') && text.endsWith('"')) text = text.slice(1, -1);
  return text.replace(/\\n/g, '\n');
}

/** The view height: what is left below the editor's top minus 28 px, at least 380 px. */
export function viewHeight(windowHeight: number, editorTop: number): number {
  return Math.max(380, windowHeight - editorTop - 28);
}

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

export function bugReportValid(subject: string, message: string): boolean {
  const s = subject.trim().length;
  const m = message.trim().length;
  return s >= BUG_SUBJECT.min && s <= BUG_SUBJECT.max && m >= BUG_MESSAGE.min && m <= BUG_MESSAGE.max;
}

import { tk } from '../core/i18n/translate';
import type { BotOrder, StrategySettings } from './bots-api';

/** The four strategy slots in their order. */
export const SLOTS = [
  { key: 'default', label: tk('Chart'), logLabel: tk('Chart'), flag: 'Default' },
  { key: 'python', label: tk('Stats'), logLabel: tk('Python'), flag: 'Python' },
  { key: 'graph', label: tk('SmartM'), logLabel: tk('Graphics'), flag: 'Graph' },
  { key: 'global', label: tk('Global'), logLabel: tk('Global'), flag: 'Global' },
] as const;
export type SlotKey = (typeof SLOTS)[number]['key'];
export type SlotStatus = 'ok' | 'error' | 'running' | null;

/** A log buffer keeps only its newest characters past this size. */
export const MAX_LOG_CHARS = 500_000;
const STATUS_WINDOW = 600;

export function streamKey(symbol: string, strategy: string): string {
  return `bots:${symbol}:${strategy}`;
}

/** A slot's state from the end of its log. */
export function slotStatus(buffer: string): SlotStatus {
  if (!buffer) return null;
  const tail = buffer.slice(-STATUS_WINDOW);
  if (/Report for recommend-[A-Za-z0-9_-]+ generated:/i.test(tail) || /(^|\s)✓ OK(\s|$)/.test(tail))
    return 'ok';
  if (/✗ (ERROR|EXCEPTION)/.test(tail)) return 'error';
  return 'running';
}

/** The newest `MAX_LOG_CHARS` characters. */
export function capLog(text: string): string {
  return text.length > MAX_LOG_CHARS ? text.slice(-MAX_LOG_CHARS) : text;
}

/** A hub log line as the buffer takes it: quotes lost when it is quoted, escaped breaks real. */
export function hubLine(message: string, dropQuotes: boolean): string {
  let text = message;
  if (dropQuotes && text.length >= 2 && text.startsWith('"') && text.endsWith('"')) text = text.slice(1, -1);
  text = text.replace(/\\n/g, '\n').replace(/\\r/g, '');
  return text.endsWith('\n') ? text : text + '\n';
}

/** The shown text of each bot state. */
export const STATE_LABEL = {
  Retired: tk('Retired'),
  Running: tk('Running'),
  Idle: tk('Idle'),
  'No strategy': tk('No strategy'),
  Degraded: tk('Degraded'),
} as const;

export type BotState =
  | { key: 'Retired' | 'Running' | 'Idle' | 'No strategy' | 'Degraded' }
  | { key: 'Armed'; armed: number; total: number };

export function botState(
  retired: boolean,
  settings: StrategySettings | undefined,
  statuses: SlotStatus[],
): BotState {
  if (retired) return { key: 'Retired' };
  if (statuses.includes('running')) return { key: 'Running' };
  if (!settings?.ScheduleEnabled) return { key: 'Idle' };
  const armed = SLOTS.filter((s) => settings[s.flag]).length;
  if (armed === 0) return { key: 'No strategy' };
  if (statuses.includes('error')) return { key: 'Degraded' };
  return { key: 'Armed', armed, total: SLOTS.length };
}

/** Short when the order's type and direction name a sale. */
export function isShort(order: Pick<BotOrder, 'OrderType' | 'Direction'>): boolean {
  const text = `${order.OrderType ?? ''} ${order.Direction ?? ''}`.toLowerCase();
  return ['sell', 'short', 'bear', 'продажа'].some((w) => text.includes(w));
}

/** The first signed number in the edge text; null when there is none. */
export function edgeValue(edge: string | null | undefined): number | null {
  const m = /[-+]?\d+(?:\.\d+)?/.exec(edge ?? '');
  return m ? Number(m[0]) : null;
}

const MINUTE_FRAMES = new Set(['M1', 'M5', 'M15']);

/** The forecast screen's timeframe for a bot's: minute frames below M30 are raised to it. */
export function forecastTimeframe(timeframe: string | undefined): string {
  const tf = (timeframe || 'H1').toUpperCase();
  return `PERIOD_${MINUTE_FRAMES.has(tf) ? 'M30' : tf}`;
}

/** The reason cut to its first clause and at most 80 characters. */
export function shortReason(reason: string | null | undefined): string {
  let text = (reason ?? '').replace(/[*`]/g, '').replace(/\s*\([^)]*\)/g, '');
  const cut = [text.indexOf(';'), text.indexOf('. '), text.search(/ [—–] /)].filter((i) => i > 0);
  if (cut.length) text = text.slice(0, Math.min(...cut));
  text = text
    .replace(/\s+/g, ' ')
    .trim()
    .replace(/[.,:\s]+$/, '');
  if (text.length <= 80) return text;
  const blank = text.lastIndexOf(' ', 80);
  return text.slice(0, blank > 0 ? blank : 80).replace(/[,;:\s]+$/, '') + '…';
}

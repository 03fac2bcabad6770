import { tk } from '../core/i18n/translate';
import type { Bot } from './bots-api';

/** The risk levels a bot trades at, in their order. */
export const RISK_LEVELS = [
  { value: 0, label: 'MinRisk' },
  { value: 1, label: 'Risk1' },
  { value: 2, label: 'Risk2' },
  { value: 3, label: 'Risk3' },
  { value: 4, label: 'Risk4' },
  { value: 100, label: 'RiskOff' },
] as const;

export const BOT_TIMEFRAMES = ['M1', 'M5', 'M15', 'M30', 'H1', 'H4', 'D1', 'W1', 'MN1'] as const;

/** The linked expert as "#7 — Name", "#7", or the key of "not linked". */
export function adviserText(adviser: Bot['Adviser']): { text: string; translate: boolean } {
  if (!adviser) return { text: tk('not linked'), translate: true };
  return { text: adviser.Name ? `#${adviser.Id} — ${adviser.Name}` : `#${adviser.Id}`, translate: false };
}

/** The expert's terminal as "#3 Broker · 12345", or the key of "no terminal". */
export function terminalText(adviser: Bot['Adviser']): { text: string; translate: boolean } {
  if (!adviser?.TerminalId) return { text: tk('no terminal'), translate: true };
  const parts = [`#${adviser.TerminalId}`];
  if (adviser.Broker) parts.push(adviser.Broker);
  if (adviser.AccountNumber) parts.push(`· ${adviser.AccountNumber}`);
  return { text: parts.join(' '), translate: false };
}

/** A bot's name in notices: its symbol, else "#" and its id. */
export function botName(bot: Pick<Bot, 'Id' | 'Symbol'>): string {
  return bot.Symbol?.Name || `#${bot.Id}`;
}

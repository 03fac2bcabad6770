import { tk } from '../core/i18n/translate';
import type { Bot } from './bots-api';
import { streamKey } from './bots-logic';

/** Prompts one click fills the box with. */
export const QUICK_PROMPTS = [
  {
    label: tk('Confluence'),
    text: 'Which symbols currently show agreement across the Chart, Statistics and SmartM systems? Rank them by conviction.',
  },
  {
    label: tk('Top setups'),
    text: "Rank today's recommended orders by edge and risk/reward and explain the top three.",
  },
  {
    label: tk('Risk check'),
    text: 'Review the open recommended orders for correlated exposure and oversized risk.',
  },
  {
    label: tk('Gold'),
    text: '[XAUUSD] Describe the current market structure and the nearest reversal zones.',
  },
  {
    label: tk('Session recap'),
    text: 'Summarise what every bot produced today and what changed since the last run.',
  },
] as const;

/** Where a prompt goes: a bot's custom stream when its first bracketed name is a bot's symbol. */
export interface PromptRoute {
  key: string;
  bot: Bot | null;
}

const BRACKETED = /\[([A-Za-z0-9_.]+)\]/;

export function routePrompt(prompt: string, bots: readonly Bot[]): PromptRoute {
  const name = BRACKETED.exec(prompt)?.[1]?.toUpperCase();
  const bot = name ? bots.find((b) => b.Symbol?.Name?.toUpperCase() === name) : undefined;
  return bot ? { key: streamKey(bot.Symbol.Name, 'custom'), bot } : { key: 'default', bot: null };
}

/** "42s" below a minute, else "3m 5s". */
export function elapsedText(ms: number): string {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  return seconds < 60 ? `${seconds}s` : `${Math.floor(seconds / 60)}m ${seconds % 60}s`;
}

/** The saved prompts held in the instance's `Vals`; none when it is empty or unreadable. */
export function savedPrompts(vals: string | null | undefined): string[] {
  try {
    const parsed = JSON.parse(vals || '{}') as { prompts?: unknown };
    let list = parsed?.prompts;
    // The property panel stores values as { value, type }.
    if (list && typeof list === 'object' && !Array.isArray(list)) list = (list as { value?: unknown }).value;
    return Array.isArray(list)
      ? list.filter((p): p is string => typeof p === 'string' && p.trim() !== '')
      : [];
  } catch {
    return [];
  }
}

/** The list with `prompt` added at its end; the same list when it is blank or already there. */
export function withPrompt(list: readonly string[], prompt: string): readonly string[] {
  const text = prompt.trim();
  return !text || list.includes(text) ? list : [...list, text];
}

/** The list without `prompt`; the same list when it is not there. */
export function withoutPrompt(list: readonly string[], prompt: string): readonly string[] {
  return list.includes(prompt) ? list.filter((p) => p !== prompt) : list;
}

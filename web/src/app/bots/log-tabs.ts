import { tk } from '../core/i18n/translate';
import { SLOTS, SlotKey } from './bots-logic';

/** The log tabs of a bot's detail: its four strategies and the free prompts routed to it. */
export type LogTab = SlotKey | 'custom';

export interface LogTabInfo {
  key: LogTab;
  /** The tab's own label. */
  label: string;
  /** The label the log shows after the symbol. */
  logLabel: string;
  /** Whether the tab can run its strategy. */
  runs: boolean;
}

export const LOG_TABS: readonly LogTabInfo[] = [
  ...SLOTS.map((s) => ({ key: s.key, label: s.label, logLabel: s.logLabel, runs: true })),
  { key: 'custom', label: tk('Custom'), logLabel: tk('Custom'), runs: false },
];

/** The tab a bot's detail opens on first, and where a prompt routed to the bot shows it. */
export const FIRST_LOG_TAB: LogTab = LOG_TABS[0].key;

export function logTabInfo(key: LogTab): LogTabInfo {
  return LOG_TABS.find((t) => t.key === key) ?? LOG_TABS[0];
}

/** The open detail tab of each bot, by id, after its row's toggle. */
export function toggleDetail(open: Readonly<Record<number, LogTab>>, botId: number): Record<number, LogTab> {
  const next = { ...open };
  if (botId in next) delete next[botId];
  else next[botId] = FIRST_LOG_TAB;
  return next;
}

/** `open` with the bot's detail shown on `tab`. */
export function showDetail(
  open: Readonly<Record<number, LogTab>>,
  botId: number,
  tab: LogTab = FIRST_LOG_TAB,
): Record<number, LogTab> {
  return { ...open, [botId]: tab };
}

/** Runs `run` in a task of its own after the next frame. */
export function afterFrame(run: () => void): void {
  requestAnimationFrame(() => setTimeout(run, 0));
}

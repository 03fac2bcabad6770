/** Rules of the walk-forward screen that do not need the screen. */
import type { WalkForwardRequest, WalkForwardStatus } from './backtest-api';
import { isActiveStudy } from './run-view';

export const WF_POLL_MS = 4000;
export const WF_PUSH_TYPE = 15;
export const WF_TIMEFRAMES = ['M15', 'M30', 'H1', 'H4', 'D1'] as const;
export const WF_CRITERIA = ['OnTester', 'Profit', 'ProfitFactor', 'Sharpe', 'Recovery', 'MinDD'] as const;
export const WF_MODES = ['OFF', 'ORDERS', 'GATE', 'CHECK'] as const;

export const DEFAULT_WF_FORM: Omit<WalkForwardRequest, 'symbols'> & { symbolsText: string } = {
  symbolsText: 'US100',
  timeframe: 'H4',
  expert: 'Brevant\\Backtest\\ViravedovEvorod.ex5',
  setFile: 'base.set',
  from: '2022-01-01',
  to: '2024-01-01',
  isMonths: 6,
  oosMonths: 2,
  stepMonths: 2,
  anchored: false,
  criterion: 'OnTester',
  deposit: 10000,
  mode: 'OFF',
  strategy: 'default',
};

export interface PushOutcome {
  status: WalkForwardStatus;
  /** Polling starts again through a fresh select (to fetch the final summary). */
  reselect: boolean;
}

/** A hub frame of type 15 for the shown study; null when it is to be ignored. */
export function applyPush(
  wfId: string | null,
  shown: WalkForwardStatus | null,
  message: unknown,
  polling: boolean,
): PushOutcome | null {
  if (!wfId || !message || typeof message !== 'object') return null;
  const m = message as { wfId?: string; status?: string; progress?: number; message?: string };
  if (m.wfId !== wfId || typeof m.status !== 'string') return null;
  const status: WalkForwardStatus = {
    ...(shown ?? {}),
    status: m.status,
    progress: m.progress,
    message: m.message,
  };
  return { status, reselect: !isActiveStudy(m.status) || !polling };
}

/** The ids the start answer names. */
export const startedIds = (answer: { wfIds?: string[]; wfId?: string } | null | undefined): string[] =>
  answer?.wfIds?.length ? answer.wfIds : answer?.wfId ? [answer.wfId] : [];

export function statusClass(status: string | undefined): string {
  switch (status) {
    case 'Running':
      return 'running';
    case 'Completed':
      return 'ok';
    case 'Failed':
      return 'err';
    default:
      return '';
  }
}

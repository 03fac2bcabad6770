import { tk } from '../i18n/translate';

export type EngineState = 'stopped' | 'starting' | 'running' | 'unhealthy' | 'crashed';

/** The host's engine status: the answer of `get_process_status`, the payload of "process-state-changed". */
export interface EngineStatus {
  state: EngineState;
  pid: number | null;
  uptime_secs: number | null;
  restart_count: number;
  message: string | null;
  phase: string | null;
}

const STATES: ReadonlySet<string> = new Set(['stopped', 'starting', 'running', 'unhealthy', 'crashed']);

export function isEngineStatus(value: unknown): value is EngineStatus {
  return (
    typeof value === 'object' && value !== null && STATES.has((value as { state?: unknown }).state as string)
  );
}

/** Seen changes of this key are progress; the wait's budget counts time without any. */
export function progressKey(status: EngineStatus | null): string {
  if (!status) return 'none';
  return [status.state, status.phase, status.pid, status.restart_count].join('|');
}

const PHASE_LABELS: Readonly<Record<string, string>> = {
  config: tk('Loading configuration…'),
  listening: tk('Server is listening…'),
  'migrating-vault': tk('Upgrading the vault…'),
  backup: tk('Backing up the vault before the upgrade…'),
  init: tk('Initialising the engine and checking integrations…'),
  scheduler: tk('Starting the scheduler…'),
  restarting: tk('Restarting the server…'),
};

export const STARTING_LABEL = tk('Starting the Brevant server…');

/** The translation key of a start-up phase's label. */
export function phaseLabel(phase: string | null | undefined): string {
  return (phase && Object.hasOwn(PHASE_LABELS, phase) ? PHASE_LABELS[phase] : null) ?? STARTING_LABEL;
}

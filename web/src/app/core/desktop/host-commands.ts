import { EngineStatus } from './engine-status';

/** The answer of `check_for_update` and the payload of "update-available". */
export interface UpdateInfo {
  available: boolean;
  version: string;
  current_version: string;
  notes: string | null;
  date: string | null;
}

/**
 * Every command the desktop host offers, with its argument object (`undefined`: none) and its answer.
 * The one place the UI learns the host's commands; every call goes through these types.
 */
export interface HostCommands {
  app_version: { args: undefined; answer: string };
  get_process_status: { args: undefined; answer: EngineStatus };
  take_pending_vault_file: { args: undefined; answer: string | null };
  pending_update: { args: undefined; answer: string | null };
  restart_backend: { args: undefined; answer: string };
  backend_health: { args: undefined; answer: string };
  check_for_update: { args: undefined; answer: UpdateInfo };
  download_update: { args: undefined; answer: string };
  install_update: { args: undefined; answer: null };
  ledger_open: { args: undefined; answer: null };
  ledger_exchange: { args: { apdu: number[] }; answer: number[] };
  ledger_close: { args: undefined; answer: null };
}

export type HostCommandName = keyof HostCommands;
export type HostCommandAnswer<K extends HostCommandName> = HostCommands[K]['answer'];
/** The rest parameters of a call: nothing, or the command's one argument object. */
export type HostCommandArgs<K extends HostCommandName> = HostCommands[K]['args'] extends undefined
  ? []
  : [args: HostCommands[K]['args']];

/** A typed call of a host command; rejects with the host's text. */
export type HostInvoke = <K extends HostCommandName>(
  name: K,
  ...args: HostCommandArgs<K>
) => Promise<HostCommandAnswer<K>>;

/** The names, in the host's order; the record type makes a missing or extra name a type error. */
const NAMES: Record<HostCommandName, true> = {
  app_version: true,
  get_process_status: true,
  take_pending_vault_file: true,
  pending_update: true,
  restart_backend: true,
  backend_health: true,
  check_for_update: true,
  download_update: true,
  install_update: true,
  ledger_open: true,
  ledger_exchange: true,
  ledger_close: true,
};
export const HOST_COMMAND_NAMES = Object.keys(NAMES) as HostCommandName[];

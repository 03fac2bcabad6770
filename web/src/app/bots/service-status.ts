/** What a service's health check said, as the status row shows it. */
export interface ServiceState {
  state: 'online' | 'unknown' | 'offline';
  tooltip: string;
}

/** A health answer as the services give it (either case of the member names). */
export type HealthAnswer = Record<string, unknown> | null | undefined;

const MAX_ERROR_CHARS = 200;

export function cutError(text: string): string {
  return text.length > MAX_ERROR_CHARS ? text.slice(0, MAX_ERROR_CHARS) + '…' : text;
}

const member = (answer: HealthAnswer, name: string): string => {
  const v = answer?.[name] ?? answer?.[name[0].toUpperCase() + name.slice(1)];
  return typeof v === 'string' || typeof v === 'number' ? String(v) : '';
};

/** The state of an answered check: online when it says so, unknown without a status, else offline. */
export function serviceState(answer: HealthAnswer): ServiceState {
  const status = member(answer, 'status').toLowerCase();
  if (status === 'online') {
    const name = member(answer, 'name');
    const version = member(answer, 'version');
    return { state: 'online', tooltip: [name, version ? `v${version}` : ''].filter(Boolean).join(' ') };
  }
  const error = member(answer, 'error') || member(answer, 'message');
  return { state: status ? 'offline' : 'unknown', tooltip: cutError(error || member(answer, 'name')) };
}

/** The state of a check that failed: offline with its error. */
export function serviceFailure(message: string): ServiceState {
  return { state: 'offline', tooltip: cutError(message) };
}

import { errorMessage, UNEXPECTED_ERROR } from '../core/api-error';
import { EngineUpdateStatus } from '../core/desktop/update-check';
import { UpdateStatus } from '../core/desktop/desktop-update';
import { MessageParams } from '../core/api-error';
import { engineSentence } from '../core/i18n/engine-messages';
import { tk } from '../core/i18n/translate';

export type BadgeSeverity = 'info' | 'primary' | 'danger' | 'warning' | 'success' | 'secondary';

/** The Updates card's badge: a translation key, its parameters and its colour. */
export interface UpdatesBadge {
  text: string;
  severity: BadgeSeverity;
  params?: Record<string, unknown>;
}

export interface BadgeInputs {
  desktop: boolean;
  host: UpdateStatus;
  checking: boolean;
  loading: boolean;
  engine: EngineUpdateStatus | null;
}

/** In the desktop build the host's stage speaks first; otherwise the engine's answer. */
export function updatesBadge({ desktop, host, checking, loading, engine }: BadgeInputs): UpdatesBadge {
  if (desktop) {
    switch (host.stage) {
      case 'checking':
        return { text: tk('Checking'), severity: 'info' };
      case 'downloading':
        return host.percent === null
          ? { text: tk('Downloading'), severity: 'info' }
          : { text: tk('Downloading {percent}%'), severity: 'info', params: { percent: host.percent } };
      case 'ready':
        return { text: tk('Ready to restart'), severity: 'primary' };
      case 'failed':
        return { text: tk('Update failed'), severity: 'danger' };
    }
  }
  if (checking || (loading && !engine)) return { text: tk('Checking'), severity: 'info' };
  if (!engine) return { text: tk('Unknown'), severity: 'secondary' };
  if (!engine.comparable) return { text: tk("Can't compare versions"), severity: 'secondary' };
  if (engine.available) return { text: tk('Update available'), severity: 'warning' };
  if (engine.latest?.version) return { text: tk('Up to date'), severity: 'success' };
  return { text: tk('Unknown'), severity: 'secondary' };
}

/** "12.3 MB" from one megabyte up, else whole kilobytes (at least 1). */
export function formatSize(bytes: number): string {
  if (bytes >= 1_048_576) return `${(bytes / 1_048_576).toFixed(1)} MB`;
  return `${Math.max(1, Math.round(bytes / 1024))} KB`;
}

/** The sentence a failed status read carries, or null when it carries none. */
export function statusReadError(error: unknown): string | null {
  const message = errorMessage(error);
  return message === UNEXPECTED_ERROR ? null : message;
}

/** Host update failures with a fixed sentence, shown in the user's language. */
const HOST_UPDATE_SENTENCES: ReadonlySet<string> = new Set([
  tk('Installed by the system package manager — update it there'),
]);

/** The host's update failure as shown: translated when it is one of its fixed sentences. */
export function hostUpdateError(error: string | null, t: (key: string) => string): string | null {
  return error && HOST_UPDATE_SENTENCES.has(error) ? t(error) : error;
}

/**
 * The card's single failure sentence: the host's failed update first, else the engine's failed
 * check (with the note that an older answer is shown, when it is).
 */
export function updateFailure(
  host: UpdateStatus | null,
  engine: EngineUpdateStatus | null,
  t: (key: string, params?: Record<string, unknown>) => string,
): string | null {
  if (host)
    return host.error
      ? t('The update failed: {error}', { error: hostUpdateError(host.error, t) })
      : t('The update failed.');
  if (!engine?.error) return null;
  // The engine's sentence in the user's language when its code is known.
  const coded = engine as EngineUpdateStatus & {
    errorCode?: string | null;
    errorParams?: MessageParams | null;
  };
  const error =
    (coded.errorCode ? engineSentence(coded.errorCode, coded.errorParams ?? {}, t) : null) ?? engine.error;
  return engine.stale
    ? t('The last check failed ({error}); the answer shown is from an earlier check.', { error })
    : t('The last check failed: {error}', { error });
}

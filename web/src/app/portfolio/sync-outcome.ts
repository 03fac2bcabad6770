import { tk } from '../core/i18n/translate';

/** What a synchronisation call answers. */
export interface SyncReply {
  Message?: string;
  Total?: number;
  Failed?: number;
  Errors?: string[];
}

/** The toasts to show for a synchronisation reply. */
export type SyncOutcome =
  | { kind: 'success'; message: string | null }
  | { kind: 'partial'; message: string; errors: string[]; more: number };

/** Errors listed in the error toast; the rest are counted. */
export const LISTED_ERRORS = 5;
export const MORE_ERRORS = tk('... and {count} more');

/** A reply with failures warns with its message and lists the first errors; otherwise it is a
 * success with its own message, or none so the screen uses its own text. */
export function syncOutcome(reply: SyncReply | null | undefined): SyncOutcome {
  const errors = reply?.Errors ?? [];
  const message = reply?.Message?.trim() || null;
  if ((reply?.Failed ?? 0) > 0 || errors.length > 0)
    return {
      kind: 'partial',
      message: message ?? '',
      errors: errors.slice(0, LISTED_ERRORS),
      more: Math.max(0, errors.length - LISTED_ERRORS),
    };
  return { kind: 'success', message };
}

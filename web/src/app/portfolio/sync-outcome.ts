import { engineSentence } from '../core/i18n/engine-messages';
import { Params, tk } from '../core/i18n/translate';

/** A sentence of the reply by its code, for the user's language. */
export interface SyncNote {
  Code: string;
  Params?: Record<string, string>;
}

/** What a synchronisation call answers. */
export interface SyncReply {
  Message?: string;
  Code?: string;
  Params?: Record<string, string>;
  Total?: number;
  Failed?: number;
  Errors?: string[];
  /** One per error, in the same order. */
  ErrorNotes?: SyncNote[];
}

type Translate = (key: string, params?: Params) => string;

/** The toasts to show for a synchronisation reply. */
export type SyncOutcome =
  | { kind: 'success'; message: string | null }
  | { kind: 'partial'; message: string; errors: string[]; more: number };

/** Errors listed in the error toast; the rest are counted. */
export const LISTED_ERRORS = 5;
export const MORE_ERRORS = tk('... and {count} more');

/** A reply with failures warns with its message and lists the first errors; otherwise it is a
 * success with its own message, or none so the screen uses its own text. With `t`, sentences
 * whose code the UI knows are shown in the user's language. */
export function syncOutcome(reply: SyncReply | null | undefined, t?: Translate): SyncOutcome {
  const say = (note: SyncNote | undefined, english: string) =>
    (t && note ? engineSentence(note.Code, note.Params ?? {}, t) : null) ?? english;
  const errors = (reply?.Errors ?? []).map((e, i) => say(reply?.ErrorNotes?.[i], e));
  const english = reply?.Message?.trim() || null;
  const message = english && reply?.Code ? say({ Code: reply.Code, Params: reply.Params }, english) : english;
  if ((reply?.Failed ?? 0) > 0 || errors.length > 0)
    return {
      kind: 'partial',
      message: message ?? '',
      errors: errors.slice(0, LISTED_ERRORS),
      more: Math.max(0, errors.length - LISTED_ERRORS),
    };
  return { kind: 'success', message };
}

/** Reasons the engine gives with a code and values beside its English sentence, in the user's language. */
import { isolatedParams } from './engine-messages';
import type { Params } from './translate';

type Translate = (key: string, params?: Params) => string;

/** A reason's code and values as the engine answers them. */
export interface CodedReason {
  Code?: string;
  Params?: Params;
}

/** English key of each value a parameter may take, for parameters that are the product's own words. */
export type ProductWords = Readonly<Record<string, Readonly<Record<string, string>>>>;

/**
 * The reason in the user's language when `reasons` (code → English key) knows its code, else null
 * (the engine's English sentence is shown then). Values quoted from the file stay as the file has
 * them, kept whole in right-to-left text; values named in `words` are translated.
 */
export function codedReason(
  reason: CodedReason,
  reasons: Readonly<Record<string, string>>,
  t: Translate,
  words: ProductWords = {},
): string | null {
  const key = reason.Code ? reasons[reason.Code] : undefined;
  if (key === undefined) return null;
  const params: Record<string, unknown> = { ...isolatedParams(reason.Params ?? {}) };
  for (const [name, keys] of Object.entries(words)) {
    const value = reason.Params?.[name];
    const word = typeof value === 'string' ? keys[value] : undefined;
    if (word !== undefined) params[name] = t(word);
  }
  return t(key, params);
}

/** "Line 12: …", or the reason alone when it is not tied to a line. */
export function onLine(line: number, reason: string, t: Translate): string {
  return line > 0 ? t('Line {line}: {reason}', { line, reason }) : reason;
}

/** The files an import refused, in the user's language. */
import { codedReason } from '../core/i18n/coded-reasons';
import { ENGINE_SENTENCES } from '../core/i18n/engine-messages';
import type { Params } from '../core/i18n/translate';
import type { ImportResult } from './backtest-api';

/**
 * One line per refused file: translated where the screen knows the reason's code, else the
 * engine's English line. An answer without coded problems shows its English lines as they are.
 */
export function importErrorTexts(
  result: ImportResult,
  t: (key: string, params?: Params) => string,
): string[] {
  if (!result.problems) return result.errors;
  return result.problems.map((p) => codedReason(p, ENGINE_SENTENCES, t) ?? `${p.File}: ${p.Reason}`);
}

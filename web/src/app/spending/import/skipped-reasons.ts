/** The preview's skipped lines in the user's language. */
import { codedReason, onLine } from '../../core/i18n/coded-reasons';
import { tk } from '../../core/i18n/translate';
import type { Translate } from '../spending-logic';
import type { StatementPreview } from './import-api';

/**
 * The engine's codes for a line it leaves out and the English sentences they are translated by;
 * the placeholders are the engine's parameter names. Values quoted from the file stay as they are.
 */
export const SKIP_REASONS: Readonly<Record<string, string>> = {
  'import.skip.amount': tk('the amount "{amount}" is not a number'),
  'import.skip.amount_empty': tk('the amount is empty'),
  'import.skip.columns': tk('the line has {count} columns, {expected} expected'),
  'import.skip.date': tk('the date "{date}" is not a date'),
  'import.skip.date_pattern': tk('the date "{date}" does not match {pattern}'),
  'import.skip.investment': tk('investment transactions are not read from QIF files'),
  'import.skip.no_amount': tk('the record has no amount'),
  'import.skip.no_booking_date': tk('the entry has no booking date'),
  'import.skip.no_date': tk('the record has no date'),
  'import.skip.no_debit_credit': tk('the line has neither a debit nor a credit amount'),
  'import.skip.no_direction': tk('the entry is marked neither credit nor debit'),
  'import.skip.no_mark': tk('the movement has no debit or credit mark'),
  'import.skip.no_posting_date': tk('the transaction has no posting date'),
  'import.skip.no_transaction_amount': tk('the transaction has no amount'),
  'import.skip.not_booked': tk('the entry is not booked (status {status})'),
  'import.skip.posting_date': tk('the posting date "{date}" is not a date'),
  'import.skip.value_date': tk('the value date in "{date}" is not a date'),
  'import.skip.zero_amount': tk('the amount is zero, so there is nothing to book'),
};

/**
 * One text per skipped line, in the engine's order: translated where the engine gave a code the
 * screen knows, else the engine's English sentence.
 */
export function skippedReasons(
  preview: Pick<StatementPreview, 'SkippedReasons' | 'SkippedProblems'>,
  t: Translate,
): string[] {
  const coded = preview.SkippedProblems ?? [];
  return preview.SkippedReasons.map((english, i) => {
    const problem = coded[i];
    const reason = problem ? codedReason(problem, SKIP_REASONS, t) : null;
    return problem && reason !== null ? onLine(problem.Line, reason, t) : english;
  });
}

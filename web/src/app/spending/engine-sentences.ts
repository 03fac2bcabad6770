/** The ledger engine's refusals in the user's language: its English sentences are translation keys. */
import { errorMessage } from '../core/api-error';
import { tk } from '../core/i18n/translate';
import type { Translate } from './spending-logic';

const SENTENCES = new Set([
  tk('Choose the kind of the transaction.'),
  tk('Enter an amount greater than zero'),
  tk('Choose an account'),
  tk('This account cannot take bookings. Only manual checking and stablecoin accounts can.'),
  tk('Choose a date'),
  tk('Choose the target account'),
  tk('Source and target accounts must differ'),
  tk('Enter the amount received'),
  tk('The category does not exist.'),
  tk('Choose an expense category.'),
  tk('Choose an income category.'),
  tk('The transaction does not exist.'),
  tk('Voided and pending transactions cannot be edited.'),
  tk('This transaction is already voided.'),
  tk('This transaction is not waiting for confirmation.'),
  tk('The amount is too large.'),
]);
const NO_RATE = /^There is no USD rate for (.+)\. Add one under Rates first\.$/;

/** The error's message, translated when it is one of the ledger's own sentences. */
export function ledgerErrorText(error: unknown, t: Translate): string {
  const message = errorMessage(error);
  const noRate = NO_RATE.exec(message);
  if (noRate)
    return t('There is no USD rate for {currency}. Add one under Rates first.', { currency: noRate[1] });
  return SENTENCES.has(message) ? t(message) : message;
}

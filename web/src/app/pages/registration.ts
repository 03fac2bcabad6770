import { tk } from '../core/i18n/translate';
import { isValidEmail } from '../vault/vault-rules';

/** What is wrong with a registration form (an English key), or null when it can be sent. */
export function registrationProblem(email: string, password: string, repeat: string): string | null {
  if (!isValidEmail(email)) return tk('Enter a valid email address.');
  if (password === '') return tk('Choose a password.');
  if (password !== repeat) return tk('The passwords do not match.');
  return null;
}

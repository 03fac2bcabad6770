import { MessageParams } from '../api-error';
import { Params, tk } from './translate';

// The engine's sentence codes and the English texts the UI translates them by. The placeholders are
// the engine's parameter names.
export const ENGINE_SENTENCES: Readonly<Record<string, string>> = {
  'auth.email_empty': tk('Enter the email you sign in with.'),
  'auth.throttled': tk('Too many attempts — try again in {seconds} s'),
  'auth.wrong_credentials': tk('The email or password is wrong.'),
  'portfolio.interval': tk('Choose an interval of 1, 7, 30 or 90 days.'),
  'portfolio.no_bot': tk('No bot is configured, so there are no strategy verdicts.'),
  'portfolio.no_chain_source': tk(
    'No blockchain node is configured; cold-wallet coins keep the volumes you entered.',
  ),
  'portfolio.no_scan_source': tk('No market-data source is configured for the market scan.'),
  'portfolio.no_sentiment_source': tk(
    'No market-sentiment source is configured, so no rebalancing plan can be built.',
  ),
  'spending.month': tk('Choose a month'),
  'spending.report_length': tk('Choose at most {max} months.'),
  'spending.report_order': tk('The first month is after the last month.'),
  'update.http_status': tk('The release server answered HTTP {status}.'),
  'update.interval': tk('The check interval must be a whole number of hours from 1 to {max}.'),
  'update.manifest_invalid': tk('The release manifest is not valid JSON.'),
  'update.manifest_no_version': tk('The release manifest names no valid version.'),
  'update.manifest_too_large': tk('The release manifest is too large.'),
  'update.no_client': tk('The release server could not be asked (no HTTP client).'),
  'update.save_failed': tk('The update settings could not be saved.'),
  'update.unreachable': tk('The release server could not be reached ({reason}).'),
  'vault.email_invalid': tk('Enter a valid email address.'),
  'vault.exists': tk('A file already exists at {path}; choose another name.'),
  'vault.extension': tk('A vault file ends with .{plain} or .{secured}.'),
  'vault.has_accounts': tk('This vault already has an account; sign in.'),
  'vault.name_empty': tk('Enter a file name.'),
  'vault.name_extension': tk('This kind of vault file ends with .{extension}.'),
  'vault.name_invalid': tk(
    'Use a plain file name: no folders, no "..", no control characters, at most 120 characters.',
  ),
  'vault.none_open': tk('No vault is open; open a vault first.'),
  'vault.not_a_vault': tk('The file is not a Brevant vault.'),
  'vault.not_found': tk('There is no vault file at {path}.'),
  'vault.password_empty': tk('Choose a password.'),
  'vault.password_needed': tk('This vault is secured; enter its password.'),
  'vault.path_empty': tk('Give the path of the vault file.'),
  'vault.register_secured': tk("A secured vault's account is made together with the vault."),
  'vault.write_failed': tk('The vault could not be written.'),
  'vault.wrong_password': tk('The password is wrong, or the file is not a secured Brevant vault.'),
};

// Left-to-right fragments (paths, file names, versions) keep their order inside right-to-left text.
const FIRST_STRONG_ISOLATE = '\u2068';
const POP_ISOLATE = '\u2069';

/** A parameter value wrapped in Unicode isolates, so a path stays whole in an Arabic sentence. */
export function isolate(value: unknown): string {
  return FIRST_STRONG_ISOLATE + String(value) + POP_ISOLATE;
}

/** Every text parameter isolated (numbers and flags read the same in either direction). */
export function isolatedParams(params: Params | null | undefined): Params | null | undefined {
  if (!params) return params;
  const out: Record<string, unknown> = {};
  for (const [name, value] of Object.entries(params))
    out[name] = typeof value === 'string' && value !== '' ? isolate(value) : value;
  return out;
}

/**
 * The sentence for an engine code in the user's language, or null when the UI does not know the
 * code (the engine's English sentence is shown then).
 */
export function engineSentence(
  code: string,
  params: MessageParams,
  t: (key: string, params?: Params) => string,
): string | null {
  const key = ENGINE_SENTENCES[code];
  if (key === undefined) return null;
  return t(key, params);
}

import { MessageParams } from '../api-error';
import { Params, tk } from './translate';

// The engine's sentence codes and the English texts the UI translates them by. The placeholders are
// the engine's parameter names.
export const ENGINE_SENTENCES: Readonly<Record<string, string>> = {
  'auth.email_empty': tk('Enter the email you sign in with.'),
  'auth.throttled': tk('Too many attempts — try again in {seconds} s'),
  'auth.wrong_credentials': tk('The email or password is wrong.'),
  'float.already_listed': tk('This address is already on the allowlist.'),
  'float.bad_address': tk('This is not a valid {chain} address.'),
  'float.bad_amount': tk('The amount must be above 0.'),
  'float.bad_asset': tk("Choose one of the float's coins."),
  'float.bad_chain': tk('Chain must be 1 (BTC), 2 (ETH) or 3 (TRON).'),
  'float.bad_checksum': tk('The Ethereum address has a wrong checksum (letter case).'),
  'float.bad_signature': tk('The signature does not belong to this address.'),
  'float.destination_needed': tk('Choose a destination.'),
  'float.destination_unknown': tk("The destination is not on the allowlist for this coin's chain."),
  'float.destination_waiting': tk('The destination is not active yet: the allowlist delay is still running.'),
  'float.entry_missing': tk('There is no such allowlist entry.'),
  'float.exists': tk('This vault already has a float wallet. Delete it first.'),
  'float.funded': tk('The float has held funds, so it cannot be deleted.'),
  'float.kucoin_unavailable': tk('KuCoin destinations are not available in this version.'),
  'float.label_long': tk('The label is longer than 100 characters.'),
  'float.missing': tk('There is no float wallet in this vault yet.'),
  'float.no_node': tk(
    'No {chain} node is set for the float (Settings, Float wallet), so nothing can be sent.',
  ),
  'float.no_venue': tk('No swap venue can be reached from this engine, so nothing was swapped.'),
  'float.node_unreachable': tk('The {chain} node of the float cannot be reached, so nothing was sent.'),
  'float.nonce_unknown': tk(
    'The proof message has expired or was not issued for this address. Get a new message.',
  ),
  'float.passphrase_long': tk('The passphrase is too long.'),
  'float.passphrase_needed': tk('Enter the float passphrase.'),
  'float.same_coins': tk('Choose two different coins.'),
  'float.send_unavailable': tk(
    'Sending from the float is not available in this version, so nothing was sent.',
  ),
  'float.signature_format': tk('The signature must be 0x followed by 130 hexadecimal characters.'),
  'float.signature_format_btc': tk(
    'The Bitcoin signature must be base64 of a 65-byte signed-message signature.',
  ),
  'float.signature_needed': tk('Paste the signature of the message.'),
  'float.word_unknown': tk('A recovery word is not on the standard word list.'),
  'float.words_checksum': tk('The recovery words do not fit together. Check their order and spelling.'),
  'float.words_count': tk('Enter the 24 recovery words, separated by spaces.'),
  'float.wrong_passphrase': tk('The float passphrase is not right.'),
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

import { ApiError } from '../core/api-error';
import { tk } from '../core/i18n/translate';

/** 24 upper-case letters without I and O, 25 lower-case without l, the digits 2 to 9. */
export const PASSWORD_ALPHABET = 'ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789';

/** Twenty characters from the platform's cryptographic generator, as four groups of five. */
export function generatePassword(fill: (values: Uint32Array) => Uint32Array): string {
  const values = fill(new Uint32Array(20));
  const chars = Array.from(values, (v) => PASSWORD_ALPHABET[v % PASSWORD_ALPHABET.length]);
  return [0, 5, 10, 15].map((i) => chars.slice(i, i + 5).join('')).join('-');
}

/** Text, an at sign, text, a dot and text, with no blanks anywhere. */
export function isValidEmail(email: string): boolean {
  return /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(email);
}

export const MAX_VAULT_NAME_LENGTH = 120;

/**
 * What is wrong with a new vault's file name in the engine's vault folder (an English key), or null.
 * Only a plain name is taken: no folders, no "..", no control characters, not hidden.
 */
export function vaultNameProblem(name: string): string | null {
  if (name === '') return tk('Enter a file name.');
  const control = [...name].some((c) => c.charCodeAt(0) < 0x20 || c.charCodeAt(0) === 0x7f);
  if (
    control ||
    /[/\\]/.test(name) ||
    name.includes('..') ||
    name.startsWith('.') ||
    name !== name.trim() ||
    new TextEncoder().encode(name).length > MAX_VAULT_NAME_LENGTH
  )
    return tk('Use a plain file name: no folders, no "..", no control characters, at most 120 characters.');
  return null;
}

/** The file name a new vault gets: the name as typed, with the kind's extension added when missing. */
export function vaultFileName(name: string, extension: string): string {
  return name.toLowerCase().endsWith('.' + extension.toLowerCase()) ? name : `${name}.${extension}`;
}

/** Whether the path names a secured vault, whatever the case of its extension. */
export function isSecuredPath(path: string, securedExtension: string): boolean {
  return path.toLowerCase().endsWith('.' + securedExtension.toLowerCase());
}

/** The upgrade notice of a switch reply, or null when nothing was migrated. */
export function migrationNotice(
  reply: { migrated?: boolean; fromSchema?: number; schema?: number; backup?: string },
  t: (key: string, params?: Record<string, unknown>) => string,
): string | null {
  if (!reply.migrated) return null;
  const params = { from: reply.fromSchema, to: reply.schema, backup: reply.backup };
  return reply.backup
    ? t('Upgrading vault schema {from} → {to}, backup saved as {backup}', params)
    : t('Upgrading vault schema {from} → {to}', params);
}

export type VaultOperation = 'open' | 'create';

export const SERVER_DOWN_TEXT: Readonly<Record<VaultOperation, string>> = {
  open: tk(
    'The server did not respond (it may be starting up or restarting). Restart the server or try to open the vault again in a moment.',
  ),
  create: tk(
    'The server did not respond (it may be starting up or restarting). Restart the server or try to create the vault again in a moment.',
  ),
};

/** The engine did not answer, or did not become ready: the restart offer goes with it. */
export class ServerDownError extends Error {
  override readonly name = 'ServerDownError';
}

export const OPEN_ATTEMPTS = 4;
export const CREATE_ATTEMPTS = 1;
export const ATTEMPT_WAIT_MS = 1000;

export interface ResponseOptions {
  operation: VaultOperation;
  attempts: number;
  /** Resolves when the engine may be asked; fails with a `ServerDownError` when it is not running. */
  waitForServer: () => Promise<void>;
  sleep: (ms: number) => Promise<void>;
  warn: (message: string) => void;
  t: (key: string) => string;
}

function isAnswer(reply: unknown): boolean {
  return reply !== null && reply !== undefined && reply !== '';
}

/**
 * Sends a request that must be answered. An empty reply or an unreachable engine counts as no
 * answer and, while attempts remain, is tried again after 1 s, 2 s, … Other errors end the call.
 */
export async function expectResponse<T>(
  send: () => Promise<T | null | undefined>,
  o: ResponseOptions,
): Promise<T> {
  for (let attempt = 1; attempt <= o.attempts; attempt++) {
    await o.waitForServer();
    let reply: T | null | undefined = null;
    try {
      reply = await send();
    } catch (error) {
      if (!(error instanceof ApiError && error.status === 0)) throw error;
    }
    if (isAnswer(reply)) return reply as T;
    o.warn(`[Vault] No response to ${o.operation} (attempt ${attempt}/${o.attempts})`);
    if (attempt < o.attempts) await o.sleep(ATTEMPT_WAIT_MS * attempt);
  }
  throw new ServerDownError(o.t(SERVER_DOWN_TEXT[o.operation]));
}

/** The stored sign-in reply; kept whole under "currentUser". */
export interface SessionRecord {
  access_token: string;
  userName?: string;
  privilege?: string;
  [key: string]: unknown;
}

export const SESSION_KEY = 'currentUser';

function decodeBase64Url(part: string): string {
  let base64 = part.replace(/-/g, '+').replace(/_/g, '/');
  while (base64.length % 4 !== 0) base64 += '=';
  const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
}

/** True when the token cannot be read, has no `exp`, or `exp` has passed. There is no refresh. */
export function isTokenExpired(token: string | null | undefined, nowMs: number): boolean {
  if (!token) return true;
  try {
    const part = token.split('.')[1];
    if (part === undefined) return true;
    const payload: unknown = JSON.parse(decodeBase64Url(part));
    if (typeof payload !== 'object' || payload === null) return true;
    const exp = (payload as { exp?: unknown }).exp;
    if (typeof exp !== 'number') return true;
    return exp * 1000 < nowMs;
  } catch {
    return true;
  }
}

/** Reads the stored record; anything that is not a record with a token counts as none. */
export function parseSession(text: string | null): SessionRecord | null {
  if (!text) return null;
  try {
    const value: unknown = JSON.parse(text);
    if (
      typeof value === 'object' &&
      value !== null &&
      typeof (value as SessionRecord).access_token === 'string'
    ) {
      return value as SessionRecord;
    }
  } catch {
    /* a broken record is no session */
  }
  return null;
}

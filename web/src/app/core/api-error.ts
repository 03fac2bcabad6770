/** Field name to its non-empty, trimmed messages. */
export type FieldErrors = Record<string, string[]>;

/** The parameters of an engine sentence, by placeholder name. */
export type MessageParams = Record<string, string | number | boolean>;

/** The one error type engine calls fail with. */
export class ApiError extends Error {
  override readonly name = 'ApiError';
  constructor(
    readonly status: number,
    readonly title: string,
    message: string,
    readonly fieldErrors: FieldErrors | null = null,
    /** The engine's stable code of the sentence ("vault.wrong_password"), or null. */
    readonly code: string | null = null,
    /** The values the sentence was filled with. */
    readonly params: MessageParams = {},
    /** The engine's English sentence, whatever language `message` is in. */
    readonly detail: string = message,
  ) {
    super(message);
  }
  override toString(): string {
    return this.message;
  }
}

export const UNEXPECTED_ERROR = 'An unexpected error occurred';

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The validation map under `errors` or `Errors`, blank entries dropped; null when there is none. */
export function fieldErrorsOf(body: unknown): FieldErrors | null {
  if (!isObject(body)) return null;
  const map = body['errors'] ?? body['Errors'];
  if (!isObject(map)) return null;
  const result: FieldErrors = {};
  for (const [field, value] of Object.entries(map)) {
    const list = (Array.isArray(value) ? value : [value])
      .filter((v): v is string => typeof v === 'string')
      .map((v) => v.trim())
      .filter((v) => v.length > 0);
    if (list.length > 0) result[field] = list;
  }
  return Object.keys(result).length > 0 ? result : null;
}

/** The sentence an error body carries, or null when it carries none. */
export function messageFromBody(body: unknown): string | null {
  if (typeof body === 'string') return body.trim() || null;
  const fields = fieldErrorsOf(body);
  if (fields) return Object.values(fields).flat().join('; ');
  if (isObject(body)) {
    for (const key of ['detail', 'Message', 'message', 'error', 'title']) {
      const value = body[key];
      if (typeof value === 'string' && value.trim()) return value.trim();
    }
  }
  return null;
}

/** The code and parameters of an engine error body; a code is lower-case words joined by dots. */
export function codeOf(body: unknown): { code: string | null; params: MessageParams } {
  if (
    !isObject(body) ||
    typeof body['code'] !== 'string' ||
    !/^[a-z0-9_]+(\.[a-z0-9_]+)+$/.test(body['code'])
  )
    return { code: null, params: {} };
  const params: MessageParams = {};
  if (isObject(body['params']))
    for (const [name, value] of Object.entries(body['params']))
      if (typeof value === 'string' || typeof value === 'number' || typeof value === 'boolean')
        params[name] = value;
  return { code: body['code'], params };
}

/** The sentence shown for a coded error: its translation when known, else null for the English one. */
export type CodedSentence = (code: string, params: MessageParams) => string | null;

/** Turns a failed HTTP exchange into the `ApiError` the caller sees. */
export function apiErrorFrom(
  status: number,
  statusText: string,
  body: unknown,
  method: string,
  url: string,
  sentence: CodedSentence = () => null,
): ApiError {
  if (status === 0) {
    const read = method === 'GET' || method === 'HEAD';
    const message = read
      ? `Server unreachable at ${url}. Check network connection or CORS configuration.`
      : 'Server unreachable, your change was not saved. Try again.';
    return new ApiError(0, '', message);
  }
  const title = isObject(body) && typeof body['title'] === 'string' ? body['title'] : statusText;
  const message =
    messageFromBody(body) ??
    (status >= 500
      ? `The server failed to process the request (HTTP ${status}).`
      : `The request failed (HTTP ${status}).`);
  const { code, params } = codeOf(body);
  const shown = code === null ? null : sentence(code, params);
  return new ApiError(status, title, shown ?? message, fieldErrorsOf(body), code, params, message);
}

/** The user-readable message of any error value. */
export function errorMessage(error: unknown): string {
  if (error === null || error === undefined) return UNEXPECTED_ERROR;
  if (typeof error === 'string') return error.trim() || UNEXPECTED_ERROR;
  if (error instanceof ApiError) return error.message;
  if (isObject(error)) {
    if ('error' in error && error['error'] !== undefined && error['error'] !== null) {
      const fromBody = messageFromBody(error['error']);
      if (fromBody) return fromBody;
    }
    if (typeof error['message'] === 'string' && error['message']) return error['message'];
    if (typeof error['status'] === 'number')
      return `HTTP ${error['status']} ${error['statusText'] ?? ''}`.trim();
  }
  if (error instanceof Error && error.message) return error.message;
  try {
    return JSON.stringify(error);
  } catch {
    return UNEXPECTED_ERROR;
  }
}

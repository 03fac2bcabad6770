/** Field name to its non-empty, trimmed messages. */
export type FieldErrors = Record<string, string[]>;

/** The one error type engine calls fail with. */
export class ApiError extends Error {
  override readonly name = 'ApiError';
  constructor(
    readonly status: number,
    readonly title: string,
    message: string,
    readonly fieldErrors: FieldErrors | null = null,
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

/** Turns a failed HTTP exchange into the `ApiError` the caller sees. */
export function apiErrorFrom(
  status: number,
  statusText: string,
  body: unknown,
  method: string,
  url: string,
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
  return new ApiError(status, title, message, fieldErrorsOf(body));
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

import { ApiError } from '../core/api-error';

/** The longest wait shown; a larger figure from the engine is shown as this. */
export const MAX_WAIT_SECONDS = 3600;

/**
 * The seconds a refused sign-in must wait: from a 429 answer's `seconds` parameter, at least 1.
 * Null for any other failure.
 */
export function retryAfterSeconds(error: ApiError): number | null {
  if (error.status !== 429) return null;
  const seconds = Number(error.params['seconds']);
  if (!Number.isFinite(seconds)) return 1;
  return Math.min(MAX_WAIT_SECONDS, Math.max(1, Math.ceil(seconds)));
}

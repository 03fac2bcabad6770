/** How the backtest client turns request objects into query parameters and bodies. */

/** Query parameters from an object: null, absent and blank members are skipped, texts trimmed. */
export function queryParams(query: Record<string, unknown>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [key, value] of Object.entries(query)) {
    if (value === null || value === undefined) continue;
    const text = String(value).trim();
    if (text !== '') out[key] = text;
  }
  return out;
}

/** A trimmed text, or null when it is blank. */
export const textOrNull = (text: string | null | undefined): string | null => {
  const t = (text ?? '').trim();
  return t === '' ? null : t;
};

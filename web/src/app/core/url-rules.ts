/** Trims, resolves against the document base and drops trailing slashes. */
export function normalizeUrl(url: string, base: string): string {
  const trimmed = url.trim();
  try {
    return new URL(trimmed, base).href.replace(/\/+$/, '');
  } catch {
    return trimmed.replace(/\/+$/, '');
  }
}

/** True when `url` equals `root` or lies below it. */
export function isAtOrBelow(url: string, root: string): boolean {
  return root !== '' && (url === root || url.startsWith(root + '/'));
}

function isRelative(url: string): boolean {
  const trimmed = url.trim();
  return !/^[a-z][a-z0-9+.-]*:/i.test(trimmed) && !trimmed.startsWith('//');
}

/** Whether a request goes to the engine and so carries the bearer token. */
export function isBrevantApi(
  url: string,
  baseURL: string,
  analyticsUrl: string,
  documentBase: string,
): boolean {
  const target = normalizeUrl(url, documentBase);
  if (analyticsUrl && isAtOrBelow(target, normalizeUrl(analyticsUrl, documentBase))) return false;
  if (baseURL) return isAtOrBelow(target, normalizeUrl(baseURL, documentBase));
  return isRelative(url);
}

/** True when the request goes to the analytics companion service. */
export function isAnalyticsUrl(url: string, analyticsUrl: string, documentBase: string): boolean {
  return (
    analyticsUrl !== '' &&
    isAtOrBelow(normalizeUrl(url, documentBase), normalizeUrl(analyticsUrl, documentBase))
  );
}

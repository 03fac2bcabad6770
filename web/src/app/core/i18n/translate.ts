/** English key to translated text. */
export type MessageTable = Readonly<Record<string, string>>;
export type Params = Readonly<Record<string, unknown>>;

/** The English text of a key: everything before its last bar (a bar at the start does not count). */
export function shownText(key: string): string {
  const bar = key.lastIndexOf('|');
  return bar > 0 ? key.slice(0, bar) : key;
}

/** Fills `{name}` placeholders; a missing or null parameter leaves its placeholder as it is. */
export function fillPlaceholders(text: string, params?: Params | null): string {
  if (!params) return text;
  return text.replace(/\{([A-Za-z0-9_]+)\}/g, (whole, name: string) => {
    const value = params[name];
    return value === undefined || value === null ? whole : String(value);
  });
}

export function translate(
  table: MessageTable,
  key: string | null | undefined,
  params?: Params | null,
): string {
  if (key === null || key === undefined) return '';
  const entry = table[key];
  return fillPlaceholders(entry ? entry : shownText(key), params);
}

/** Plural-aware text; the count is the placeholder `n`. */
export function translatePlural(
  table: MessageTable,
  locale: string,
  count: number,
  one: string,
  other: string,
  params?: Params | null,
): string {
  const category = new Intl.PluralRules(locale).select(count);
  const all = { ...(params ?? {}), n: count };
  const base = table[other];
  if (!base) return fillPlaceholders(shownText(category === 'one' ? one : other), all);
  return fillPlaceholders(table[`${other}#${category}`] || base, all);
}

/** Marks a translation key written outside a template or a `t` call (menus, route data). */
export const tk = (key: string): string => key;

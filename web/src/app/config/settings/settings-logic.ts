import { tk } from '../../core/i18n/translate';
import { Params } from '../../core/i18n/translate';

/** One setting the engine describes. */
export interface SettingSchema {
  Key: string;
  Label: string;
  Area: string;
  Order: number;
  Kind?: string | null;
  Default?: string | null;
  Required?: boolean;
  Min?: number | null;
  Max?: number | null;
  MaxLength?: number | null;
  Pattern?: string | null;
  PatternHint?: string | null;
  Description?: string | null;
}

export interface SettingValue {
  Key: string;
  Value: string | null;
  IsDefault?: boolean;
  ResolvedHint?: string | null;
}

export interface AdvancedRow {
  Propertyname: string;
  Value: string | null;
  Description?: string | null;
}

export interface SettingsSnapshot {
  Values: SettingValue[];
  Advanced: AdvancedRow[];
}

export const SECRET_MASK = '********';
export const SETTINGS_AREAS: readonly string[] = [
  tk('Updates'),
  tk('Time zones'),
  tk('MetaTrader'),
  tk('Exchanges'),
  tk('AI model'),
  tk('Statistics'),
  tk('Float wallet'),
  tk('Advanced'),
];

/** A message to translate. */
export interface Problem {
  key: string;
  params?: Params;
}

export type FieldValue = string | number | boolean | string[] | null;

const LIST_KINDS = new Set(['MetaSymbolList', 'CryptoSources']);

export function kindOf(entry: SettingSchema): string {
  return entry.Kind || 'Text';
}

/** The form value of a stored text. */
export function initialValue(entry: SettingSchema, stored: string | null | undefined): FieldValue {
  const text = stored ?? entry.Default ?? '';
  const kind = kindOf(entry);
  if (kind === 'Integer' || kind === 'Decimal') {
    if (String(text).trim() === '') return null;
    const n = Number(text);
    return Number.isFinite(n) ? n : String(text);
  }
  if (LIST_KINDS.has(kind))
    return String(text)
      .split(',')
      .map((s) => s.trim())
      .filter((s) => s !== '');
  if (kind === 'Boolean') return String(text).trim().toLowerCase() === 'true';
  return String(text);
}

/** What is compared to tell a change: lists upper-cased, sorted and joined. */
export function comparable(value: FieldValue): string {
  if (Array.isArray(value))
    return value
      .map((s) => s.toUpperCase())
      .sort()
      .join(',');
  if (value === null || value === undefined) return '';
  return String(value);
}

/** The text sent to the engine. */
export function wireValue(value: FieldValue): string {
  if (Array.isArray(value)) return value.join(',');
  if (value === null || value === undefined) return '';
  return String(value);
}

/** A pattern as a regular expression; a leading "(?i)" (after an optional "^") makes it ignore case. */
export function patternRegex(pattern: string): RegExp | null {
  let source = pattern;
  let flags = '';
  const m = /^(\^?)\(\?i\)/.exec(source);
  if (m) {
    source = m[1] + source.slice(m[0].length);
    flags = 'i';
  }
  try {
    return new RegExp(source, flags);
  } catch {
    return null;
  }
}

/** The first problem of a field's value, or null. */
export function validateSetting(entry: SettingSchema, value: FieldValue): Problem | null {
  const label = entry.Label || entry.Key;
  const kind = kindOf(entry);
  const empty =
    value === null ||
    value === undefined ||
    (Array.isArray(value) ? value.length === 0 : String(value).trim() === '');
  if (kind === 'CryptoSources' && empty) return { key: tk('Choose at least one exchange.') };
  if (empty) return entry.Required ? { key: tk('{label} is required.'), params: { label } } : null;
  if (kind === 'Boolean' || Array.isArray(value)) return null;
  const text = String(value).trim();
  if (kind === 'Integer' && !/^-?\d+$/.test(text))
    return { key: tk('{label} must be a whole number.'), params: { label } };
  if (kind === 'Decimal' && !Number.isFinite(Number(text)))
    return { key: tk('{label} must be a number.'), params: { label } };
  if (kind === 'Integer' || kind === 'Decimal') {
    const n = Number(text);
    const min = entry.Min ?? null;
    const max = entry.Max ?? null;
    if ((min !== null && n < min) || (max !== null && n > max))
      return {
        key: tk('{label} must be between {min} and {max}.'),
        params: { label, min: min ?? '−∞', max: max ?? '∞' },
      };
  }
  if (entry.MaxLength && text.length > entry.MaxLength)
    return { key: tk('{label} must be at most {max} characters.'), params: { label, max: entry.MaxLength } };
  if (entry.Pattern) {
    const regex = patternRegex(entry.Pattern);
    if (!regex) return { key: tk('Invalid value.') };
    if (!regex.test(text))
      return {
        key: tk('{label}: {hint}.'),
        params: { label, hint: entry.PatternHint || tk('invalid format') },
      };
  }
  return null;
}

/** How a stored zone reads on this host. */
export type ZoneCheck =
  | { kind: 'ok' }
  | { kind: 'normalised'; zone: string; stored: string }
  | { kind: 'unresolved'; zone: string; stored: string };

export function checkZone(
  stored: string,
  zoneIds: ReadonlySet<string>,
  resolved: string | null | undefined,
): ZoneCheck {
  if (!stored || zoneIds.has(stored)) return { kind: 'ok' };
  if (resolved && zoneIds.has(resolved)) return { kind: 'normalised', zone: resolved, stored };
  return { kind: 'unresolved', zone: resolved || 'UTC', stored };
}

const RESERVED_NAMES = new Set(['POSITIONS', 'VERSION', 'DEALS_BACKFILL']);

/** The problem with a new advanced row's name, or null. */
export function advancedNameProblem(
  name: string,
  existing: readonly string[],
  schemaKeys: readonly string[],
): Problem | null {
  const trimmed = name.trim();
  if (!trimmed) return { key: tk('Name is required.') };
  if (!/^[A-Za-z0-9_.-]{1,100}$/.test(trimmed))
    return { key: tk("Use letters, digits, '_', '.' and '-' only (up to 100 characters).") };
  if (existing.some((e) => e.toLowerCase() === trimmed.toLowerCase()))
    return { key: tk('A setting named {name} already exists.'), params: { name: trimmed } };
  if (
    RESERVED_NAMES.has(trimmed.toUpperCase()) ||
    schemaKeys.some((k) => k.toLowerCase() === trimmed.toLowerCase()) ||
    /^update\./i.test(trimmed) ||
    /^risk\./i.test(trimmed)
  )
    return { key: tk('The name {name} is reserved.'), params: { name: trimmed } };
  return null;
}

/** Schema entries whose label, key or description hold the query. */
export function matchesQuery(entry: SettingSchema, query: string): boolean {
  const q = query.trim().toLowerCase();
  if (!q) return true;
  return [entry.Label, entry.Key, entry.Description ?? ''].some((s) => (s ?? '').toLowerCase().includes(q));
}

/** The crypto sources with the primary first. */
export function orderSources(selected: readonly string[], primary: string | null): string[] {
  if (!primary || !selected.includes(primary)) return [...selected];
  return [primary, ...selected.filter((s) => s !== primary)];
}

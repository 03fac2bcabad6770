import { tk } from '../../core/i18n/translate';
import {
  FieldValue,
  Problem,
  SettingSchema,
  SettingValue,
  SECRET_MASK,
  checkZone,
  comparable,
  initialValue,
  orderSources,
  validateSetting,
  wireValue,
} from './settings-logic';

/** The edit state of one setting. */
export interface FieldState {
  entry: SettingSchema;
  value: FieldValue;
  loaded: string;
  error: Problem | string | null;
  warnings: string[];
  zoneNote: Problem | null;
  /** A zone to be stored as its id even when untouched. */
  normalise: boolean;
  secret: { stored: boolean; mode: 'keep' | 'replace' | 'clear'; revealed: string | null } | null;
  primary: string | null;
}

/** Builds the form state of one area's entries from the snapshot. */
export function buildFields(
  entries: readonly SettingSchema[],
  values: readonly SettingValue[],
  zoneIds: ReadonlySet<string>,
): FieldState[] {
  const byKey = new Map(values.map((v) => [v.Key, v]));
  return entries.map((entry) => {
    const stored = byKey.get(entry.Key);
    const kind = entry.Kind || 'Text';
    if (kind === 'Secret') {
      const has = !!stored?.Value;
      return {
        entry,
        value: '',
        loaded: '',
        error: null,
        warnings: [],
        zoneNote: null,
        normalise: false,
        secret: { stored: has, mode: 'keep', revealed: null },
        primary: null,
      };
    }
    let value = initialValue(entry, stored?.Value);
    let zoneNote: Problem | null = null;
    let normalise = false;
    if (kind === 'TimeZone' && typeof value === 'string' && value) {
      const check = checkZone(value, zoneIds, stored?.ResolvedHint);
      if (check.kind === 'normalised') {
        zoneNote = {
          key: tk("Stored as '{value}' — saving this card will store the zone Id instead."),
          params: { value: check.stored },
        };
        value = check.zone;
        normalise = true;
      } else if (check.kind === 'unresolved') {
        zoneNote = {
          key: tk("'{value}' is not a zone on this host; Brevant currently uses {zone}."),
          params: { value: check.stored, zone: check.zone },
        };
      }
    }
    return {
      entry,
      value,
      loaded: normalise ? '' : comparable(value),
      error: null,
      warnings: [],
      zoneNote,
      normalise,
      secret: null,
      primary: kind === 'CryptoSources' && Array.isArray(value) ? (value[0] ?? null) : null,
    };
  });
}

export function isChanged(field: FieldState): boolean {
  if (field.secret) {
    if (field.secret.mode === 'clear') return field.secret.stored;
    return field.secret.mode === 'replace' && String(field.value ?? '') !== '';
  }
  return field.normalise || comparable(field.value) !== field.loaded;
}

/** The text a field sends. */
export function changeValue(field: FieldState): string {
  if (field.secret) return field.secret.mode === 'clear' ? '' : String(field.value ?? '');
  if ((field.entry.Kind ?? '') === 'CryptoSources' && Array.isArray(field.value))
    return wireValue(orderSources(field.value, field.primary));
  return wireValue(field.value);
}

export function checkField(field: FieldState): Problem | null {
  if (field.secret) return null;
  return validateSetting(field.entry, field.value);
}

/** What a secret shows of itself. */
export function secretStatus(field: FieldState): string {
  if (!field.secret) return '';
  if (field.secret.mode === 'clear') return tk('Will be cleared on save');
  return field.secret.stored ? tk('Set') : tk('Not set');
}

export { SECRET_MASK };

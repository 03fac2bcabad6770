/** One property definition as the definitions file holds it. */
export interface PropDef {
  name: string;
  group?: string;
  type?: string;
  control?: string;
  defaultValue?: unknown;
  description?: string;
  required?: boolean;
  readOnly?: boolean;
  min?: number;
  max?: number;
  format?: string;
  items?: PropItem[];
}

export interface PropItem {
  ID: unknown;
  name: string;
}

/** Entity name → group name → definitions, in display order. */
export type PropDefsTable = Readonly<Record<string, Readonly<Record<string, readonly PropDef[]>>>>;

/** A panel value: the value and the type it is kept as. */
export interface PropValue {
  value: unknown;
  type: string;
}

export type PropValues = Record<string, PropValue>;

export interface PropGroup {
  name: string;
  defs: PropDef[];
}

export type PropControl =
  | 'LabelInteger'
  | 'LabelText'
  | 'TextBox'
  | 'TextArea'
  | 'GeneralInteger'
  | 'GeneralDouble'
  | 'GeneralCheckbox'
  | 'GeneralColorbox'
  | 'GenericEnum'
  | 'GeneralDate'
  | 'GeneralTime'
  | 'hidden';

const CONTROLS: ReadonlySet<string> = new Set<PropControl>([
  'LabelInteger',
  'LabelText',
  'TextBox',
  'TextArea',
  'GeneralInteger',
  'GeneralDouble',
  'GeneralCheckbox',
  'GeneralColorbox',
  'GenericEnum',
  'GeneralDate',
  'GeneralTime',
  'hidden',
]);

const NUMERIC_TYPES: ReadonlySet<string> = new Set(['integer', 'double', 'float', 'number']);

/** The editor of a definition: its own control when known, else one chosen from items and type. */
export function controlOf(def: PropDef): PropControl {
  if (def.control && CONTROLS.has(def.control)) return def.control as PropControl;
  if (def.items && def.items.length > 0) return 'GenericEnum';
  switch (def.type) {
    case 'boolean':
      return 'GeneralCheckbox';
    case 'integer':
      return 'GeneralInteger';
    case 'double':
    case 'float':
    case 'number':
      return 'GeneralDouble';
    case 'hexinteger':
    case 'color':
      return 'GeneralColorbox';
    case 'date':
      return 'GeneralDate';
    case 'time':
      return 'GeneralTime';
    default:
      return 'TextBox';
  }
}

export function inferType(value: unknown): string {
  if (typeof value === 'boolean') return 'boolean';
  if (typeof value === 'number') return Number.isInteger(value) ? 'integer' : 'double';
  return 'string';
}

/** The value in the form its type asks for; null stays null. */
export function coerce(value: unknown, type: string): unknown {
  if (value === null || value === undefined) return null;
  if (type === 'boolean') {
    if (typeof value === 'boolean') return value;
    if (typeof value === 'number') return value === 1;
    if (typeof value === 'string') {
      const text = value.trim().toLowerCase();
      return text === 'true' || text === '1';
    }
    return false;
  }
  if (NUMERIC_TYPES.has(type)) {
    if (typeof value === 'number') return Number.isFinite(value) ? value : null;
    if (typeof value === 'string') {
      const text = value.trim();
      if (text === '') return null;
      const n = Number(text);
      return Number.isFinite(n) ? n : null;
    }
    return null;
  }
  return value;
}

/** The definitions of an entity as groups; each definition carries its group's name. */
export function definitionsOf(table: PropDefsTable, entity: string): PropGroup[] {
  const groups = table[entity];
  if (!groups) return [];
  return Object.entries(groups).map(([name, defs]) => ({
    name,
    defs: defs.map((def) => ({ ...def, group: def.group ?? name })),
  }));
}

/** Without definitions: one "General" group made of the object's plain fields. */
export function derivedDefinitions(object: Record<string, unknown> | null | undefined): PropGroup[] {
  if (!object || typeof object !== 'object') return [];
  const defs: PropDef[] = [];
  for (const [name, value] of Object.entries(object)) {
    if (value !== null && typeof value === 'object') continue;
    defs.push({
      name,
      group: 'General',
      type: inferType(value),
      control: name === 'Id' ? 'LabelInteger' : undefined,
      defaultValue: value,
      description: name,
    });
  }
  return defs.length ? [{ name: 'General', defs }] : [];
}

export type StoredVals = { vals: Record<string, unknown>; corrupted: boolean };

/** The stored property set; a text that is not a JSON object counts as empty and corrupted. */
export function parseVals(text: string | null | undefined): StoredVals {
  if (text === null || text === undefined || text.trim() === '') return { vals: {}, corrupted: false };
  try {
    const parsed: unknown = JSON.parse(text);
    if (parsed && typeof parsed === 'object' && !Array.isArray(parsed))
      return { vals: parsed as Record<string, unknown>, corrupted: false };
  } catch {
    /* falls through */
  }
  return { vals: {}, corrupted: true };
}

function isEntry(stored: unknown): stored is { value: unknown; type?: unknown } {
  return !!stored && typeof stored === 'object' && !Array.isArray(stored) && 'value' in stored;
}

/** Defaults, then the stored set, then the record: each later source wins. */
export function mergeValues(
  groups: readonly PropGroup[],
  stored: Record<string, unknown>,
  object: Record<string, unknown> | null | undefined,
): PropValues {
  const values: PropValues = {};
  const defByName = new Map<string, PropDef>();
  for (const group of groups) for (const def of group.defs) defByName.set(def.name, def);

  for (const def of defByName.values()) {
    const entry = stored[def.name];
    let value: unknown;
    let type: string;
    if (isEntry(entry)) {
      value = entry.value;
      type = typeof entry.type === 'string' && entry.type ? entry.type : (def.type ?? inferType(value));
    } else if (entry !== undefined) {
      value = entry;
      type = def.type ?? inferType(value);
    } else {
      value = def.defaultValue;
      type = def.type ?? 'string';
    }
    values[def.name] = { value: coerce(value, type), type };
  }

  if (object) {
    for (const [name, value] of Object.entries(object)) {
      const known = values[name]?.type ?? defByName.get(name)?.type;
      values[name] = { value, type: known ?? inferType(value) };
    }
  }
  return values;
}

/** What one field shows. */
export interface FieldView {
  name: string;
  /** Edited as a masked field. */
  secret: boolean;
  label: string;
  hint: string;
  control: PropControl;
  required: boolean;
  readOnly: boolean;
  format: string;
  items: PropItem[];
  min?: number;
  max?: number;
}

export interface GroupView {
  name: string;
  fields: FieldView[];
}

const LABEL_CONTROLS: ReadonlySet<PropControl> = new Set(['LabelInteger', 'LabelText']);

export function fieldView(def: PropDef, panelReadOnly: boolean): FieldView {
  const control = controlOf(def);
  const description = def.description ?? '';
  return {
    name: def.name,
    secret: isSecretName(def.name),
    label: def.name,
    hint: description && description !== def.name ? description : '',
    control,
    required: !!def.required,
    readOnly: panelReadOnly || LABEL_CONTROLS.has(control) || !!def.readOnly,
    format: def.format ?? (def.type === 'integer' ? '#0' : '#0.####'),
    items: def.items ?? [],
    min: def.min,
    max: def.max,
  };
}

export function buildGroups(groups: readonly PropGroup[], panelReadOnly: boolean): GroupView[] {
  return groups.map((group) => ({
    name: group.name,
    fields: group.defs
      .filter((def) => controlOf(def) !== 'hidden')
      .map((def) => fieldView(def, panelReadOnly)),
  }));
}

/** Groups whose name or fields match the query (case-insensitive); a group match keeps all its fields. */
export function filterGroups(groups: readonly GroupView[], query: string): GroupView[] {
  const q = query.trim().toLowerCase();
  if (!q) return groups.filter((g) => g.fields.length > 0);
  const out: GroupView[] = [];
  for (const group of groups) {
    if (group.name.toLowerCase().includes(q)) {
      if (group.fields.length) out.push(group);
      continue;
    }
    const fields = group.fields.filter((f) =>
      [f.name, f.label, f.hint].some((text) => text.toLowerCase().includes(q)),
    );
    if (fields.length) out.push({ name: group.name, fields });
  }
  return out;
}

export function isMissing(value: unknown): boolean {
  return value === null || value === undefined || (typeof value === 'string' && value.trim() === '');
}

/** Names of required fields without a value. */
export function missingRequired(groups: readonly GroupView[], values: PropValues): string[] {
  return groups
    .flatMap((g) => g.fields)
    .filter((f) => f.required && isMissing(values[f.name]?.value))
    .map((f) => f.name);
}

/** Fields that hold a credential: edited masked, and kept out of the stored property set. */
export function isSecretName(name: string): boolean {
  return /password|secret|passphrase|apikey|api key/i.test(name);
}

/** The stored form of the panel values; credentials stay with the record, never in the set. */
export function valsText(values: PropValues): string {
  const out: Record<string, PropValue> = {};
  for (const [name, entry] of Object.entries(values))
    if (!isSecretName(name)) out[name] = { value: entry.value, type: entry.type };
  return JSON.stringify(out);
}

/** A copy of the record whose own keys take the panel values; `Id` is the object id when there is one. */
export function mergeIntoObject(
  object: Record<string, unknown>,
  values: PropValues,
  objectId: number | null,
): Record<string, unknown> {
  const out: Record<string, unknown> = { ...object };
  for (const key of Object.keys(object)) if (key in values) out[key] = values[key].value;
  if (objectId !== null && objectId !== undefined) out['Id'] = objectId;
  return out;
}

/** Fraction digits of a number format such as "#0", "#0.####" or "#0.000000". */
export function formatDigits(format: string): { min: number; max: number } {
  const dot = format.indexOf('.');
  if (dot < 0) return { min: 0, max: 0 };
  const tail = format.slice(dot + 1);
  const min = (tail.match(/0/g) ?? []).length;
  return { min, max: Math.max(min, tail.length) };
}

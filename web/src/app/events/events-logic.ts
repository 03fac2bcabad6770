import { tk } from '../core/i18n/translate';
import { CalendarEvent, EventType, Importance } from './events-api';

/** Colours a new event type picks from. */
export const PRESET_COLORS: readonly string[] = [
  '#4e79a7',
  '#f28e2b',
  '#e15759',
  '#76b7b2',
  '#59a14f',
  '#edc948',
  '#b07aa1',
  '#ff9da7',
  '#9c755f',
  '#bab0ac',
  '#1f77b4',
  '#2ca02c',
  '#d62728',
  '#9467bd',
  '#17becf',
];

/** A random preset colour; `random` is in [0, 1). */
export function randomPresetColor(random: () => number = Math.random): string {
  const i = Math.min(PRESET_COLORS.length - 1, Math.floor(random() * PRESET_COLORS.length));
  return PRESET_COLORS[i];
}

/** The types offered while the vault has no active type of its own. */
export const BUILT_IN_TYPES: readonly EventType[] = [
  { Id: 0, Name: tk('Default'), Color: '#4e79a7', Description: '', Retired: false },
  { Id: 1, Name: tk('News'), Color: '#e15759', Description: '', Retired: false },
];

export const IMPORTANCE_LABELS: Readonly<Record<Importance, string>> = {
  1: tk('Low'),
  2: tk('Medium'),
  3: tk('High'),
};

/** The vault's active types, or the built-in ones when it has none. */
export function activeTypes(types: readonly EventType[]): readonly EventType[] {
  const active = types.filter((t) => !t.Retired);
  return active.length ? active : BUILT_IN_TYPES;
}

export const EVENT_LENGTH_MS = 3_600_000;

/** What the calendar loads for a shown month: 14 days before its first day up to 14 days after
 * the end of the following month (local time). */
export function loadedRange(shown: Date): { from: Date; to: Date } {
  const first = new Date(shown.getFullYear(), shown.getMonth(), 1);
  const afterNext = new Date(shown.getFullYear(), shown.getMonth() + 2, 1);
  return {
    from: new Date(first.getFullYear(), first.getMonth(), first.getDate() - 14),
    to: new Date(afterNext.getFullYear(), afterNext.getMonth(), afterNext.getDate() + 14),
  };
}

/** The colour of an event's type; unknown types get the first preset. */
export function typeColor(typ: number, types: readonly EventType[]): string {
  return (
    (types.find((t) => t.Id === typ) ?? BUILT_IN_TYPES.find((t) => t.Id === typ))?.Color || PRESET_COLORS[0]
  );
}

/** An event as the calendar draws it: one hour from its time, in local time. */
export function calendarEntry(event: CalendarEvent, types: readonly EventType[]) {
  const start = new Date(event.Happentime);
  return {
    id: String(event.Id),
    title: event.Name,
    start,
    end: new Date(start.getTime() + EVENT_LENGTH_MS),
    color: typeColor(event.Typ, types),
    classNames: [event.Importance === 3 ? 'event--high' : '', event.Raised ? 'event--raised' : ''].filter(
      Boolean,
    ),
  };
}

const pad = (n: number) => String(n).padStart(2, '0');

/** The value of a datetime-local input for `date` in local time. */
export function localInputValue(date: Date): string {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}T${pad(date.getHours())}:${pad(date.getMinutes())}`;
}

/** A datetime-local value read as local time, as ISO-8601 UTC; null when it is no time. */
export function utcFromLocalInput(value: string): string | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2}))?$/.exec(value.trim());
  if (!m) return null;
  const [y, mo, d, h, mi, s] = m.slice(1).map((p) => Number(p ?? 0));
  const date = new Date(y, mo - 1, d, h, mi, s);
  if (date.getFullYear() !== y || date.getMonth() !== mo - 1 || date.getDate() !== d) return null;
  return date.toISOString();
}

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
export const STAT_MONTHS = 6;

/** The six local calendar months ending with the one of `now`, and the UTC range they span. */
export function statisticsMonths(now: Date): {
  months: { key: string; label: string }[];
  from: Date;
  to: Date;
} {
  const months = [];
  for (let i = STAT_MONTHS - 1; i >= 0; i--) {
    const d = new Date(now.getFullYear(), now.getMonth() - i, 1);
    months.push({ key: monthKey(d), label: `${MONTHS[d.getMonth()]} ${pad(d.getFullYear() % 100)}` });
  }
  return {
    months,
    from: new Date(now.getFullYear(), now.getMonth() - (STAT_MONTHS - 1), 1),
    to: new Date(now.getFullYear(), now.getMonth() + 1, 1),
  };
}

function monthKey(d: Date): string {
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}`;
}

export interface StatRow {
  typ: number;
  name: string;
  /** The name is a built-in type's English key. */
  builtIn: boolean;
  color: string;
  counts: number[];
  total: number;
}

export interface EventStatistics {
  labels: string[];
  rows: StatRow[];
  columnTotals: number[];
  total: number;
  high: number;
  raised: number;
  activeTypes: number;
}

/** Counts per type and month over the six months ending with `now`, with row, column and grand
 * totals; rows for every offered type, then any other type the events name. */
export function eventStatistics(
  events: readonly CalendarEvent[],
  types: readonly EventType[],
  now: Date,
): EventStatistics {
  const { months } = statisticsMonths(now);
  const index = new Map(months.map((m, i) => [m.key, i]));
  const offered = activeTypes(types);
  const rows = new Map<number, StatRow>();
  const rowOf = (typ: number): StatRow => {
    let row = rows.get(typ);
    if (!row) {
      const stored = types.find((x) => x.Id === typ);
      const t = stored ?? BUILT_IN_TYPES.find((x) => x.Id === typ);
      row = {
        typ,
        name: t?.Name ?? `#${typ}`,
        builtIn: !stored && !!t,
        color: t?.Color || PRESET_COLORS[0],
        counts: months.map(() => 0),
        total: 0,
      };
      rows.set(typ, row);
    }
    return row;
  };
  for (const t of offered) rowOf(t.Id);
  let high = 0;
  let raised = 0;
  for (const e of events) {
    const i = index.get(monthKey(new Date(e.Happentime)));
    if (i === undefined) continue;
    const row = rowOf(e.Typ);
    row.counts[i]++;
    row.total++;
    if (e.Importance === 3) high++;
    if (e.Raised) raised++;
  }
  const list = [...rows.values()];
  const columnTotals = months.map((_, i) => list.reduce((sum, r) => sum + r.counts[i], 0));
  return {
    labels: months.map((m) => m.label),
    rows: list,
    columnTotals,
    total: columnTotals.reduce((a, b) => a + b, 0),
    high,
    raised,
    activeTypes: offered.length,
  };
}

import { describe, expect, it } from 'vitest';
import { CalendarEvent, EventType } from './events-api';
import {
  BUILT_IN_TYPES,
  PRESET_COLORS,
  activeTypes,
  calendarEntry,
  eventStatistics,
  loadedRange,
  randomPresetColor,
  statisticsMonths,
  utcFromLocalInput,
  localInputValue,
} from './events-logic';

const type = (Id: number, Name: string, Retired = false): EventType => ({
  Id,
  Name,
  Color: '#123456',
  Description: '',
  Retired,
});

const event = (Id: number, at: Date, Typ: number, extra: Partial<CalendarEvent> = {}): CalendarEvent => ({
  Id,
  Name: `e${Id}`,
  Happentime: at.toISOString(),
  Typ,
  Importance: 1,
  Raised: false,
  Params: '',
  ...extra,
});

describe('loaded range', () => {
  it.each([
    // shown month → from, to (local dates)
    [new Date(2026, 11, 1), new Date(2026, 10, 17), new Date(2027, 1, 15)],
    [new Date(2026, 0, 15), new Date(2025, 11, 18), new Date(2026, 2, 15)],
    [new Date(2024, 1, 1), new Date(2024, 0, 18), new Date(2024, 3, 15)],
  ])('for %s runs from %s to %s', (shown, from, to) => {
    expect(loadedRange(shown)).toEqual({ from, to });
  });
});

describe('types and colours', () => {
  it('uses the built-in types only while no type is active', () => {
    expect(activeTypes([])).toBe(BUILT_IN_TYPES);
    expect(activeTypes([type(2, 'Old', true)])).toBe(BUILT_IN_TYPES);
    expect(activeTypes([type(2, 'Old', true), type(3, 'Earnings')]).map((t) => t.Id)).toEqual([3]);
    expect(BUILT_IN_TYPES.map((t) => [t.Id, t.Name])).toEqual([
      [0, 'Default'],
      [1, 'News'],
    ]);
  });

  it('picks every one of the fifteen presets and nothing else', () => {
    expect(PRESET_COLORS).toHaveLength(15);
    expect(new Set(PRESET_COLORS).size).toBe(15);
    expect(randomPresetColor(() => 0)).toBe(PRESET_COLORS[0]);
    expect(randomPresetColor(() => 0.9999999)).toBe(PRESET_COLORS[14]);
    for (let i = 0; i < 15; i++) expect(randomPresetColor(() => i / 15)).toBe(PRESET_COLORS[i]);
  });

  it('draws an event one hour long in its type colour', () => {
    const at = new Date(Date.UTC(2026, 11, 4, 13, 30));
    const entry = calendarEntry(event(7, at, 3, { Importance: 3 }), [type(3, 'Earnings')]);
    expect(entry.start).toEqual(at);
    expect(entry.end.getTime() - at.getTime()).toBe(3_600_000);
    expect(entry.color).toBe('#123456');
    expect(entry.classNames).toEqual(['event--high']);
    expect(calendarEntry(event(8, at, 1), []).color).toBe(BUILT_IN_TYPES[1].Color);
  });
});

describe('local input times', () => {
  it('round-trips local wall-clock time through UTC', () => {
    const local = new Date(2026, 5, 30, 23, 45);
    expect(utcFromLocalInput(localInputValue(local))).toBe(local.toISOString());
  });
  it.each(['', '2026-02-30T10:00', '2026-12-01', 'tomorrow'])('refuses %j', (text) => {
    expect(utcFromLocalInput(text)).toBeNull();
  });
});

describe('statistics', () => {
  const now = new Date(2026, 11, 21, 12);

  it('labels the six months ending with the current one', () => {
    const { months, from, to } = statisticsMonths(now);
    expect(months.map((m) => m.label)).toEqual(['Jul 26', 'Aug 26', 'Sep 26', 'Oct 26', 'Nov 26', 'Dec 26']);
    expect(from).toEqual(new Date(2026, 6, 1));
    expect(to).toEqual(new Date(2027, 0, 1));
    expect(statisticsMonths(new Date(2027, 1, 3)).months.map((m) => m.label)[0]).toBe('Sep 26');
  });

  it('counts per type and month with row, column and grand totals', () => {
    const types = [type(2, 'Earnings'), type(3, 'Central banks'), type(4, 'Old', true)];
    const events = [
      event(1, new Date(2026, 11, 1, 0, 0), 2, { Importance: 3 }),
      event(2, new Date(2026, 11, 31, 23, 59), 2, { Raised: true }),
      event(3, new Date(2026, 6, 1), 3, { Importance: 3, Raised: true }),
      event(4, new Date(2026, 8, 10), 4),
      event(5, new Date(2026, 5, 30, 23, 59), 2), // before the six months
      event(6, new Date(2027, 0, 1), 3), // after them
      event(7, new Date(2026, 9, 5), 9),
    ];
    const s = eventStatistics(events, types, now);
    expect(s.rows.map((r) => [r.name, r.counts, r.total])).toEqual([
      ['Earnings', [0, 0, 0, 0, 0, 2], 2],
      ['Central banks', [1, 0, 0, 0, 0, 0], 1],
      ['Old', [0, 0, 1, 0, 0, 0], 1],
      ['#9', [0, 0, 0, 1, 0, 0], 1],
    ]);
    expect(s.columnTotals).toEqual([1, 0, 1, 1, 0, 2]);
    expect(s.total).toBe(5);
    expect(s.high).toBe(2);
    expect(s.raised).toBe(2);
    expect(s.activeTypes).toBe(2);
  });

  it('shows the built-in rows with zeros when the vault has no types', () => {
    const s = eventStatistics([], [], now);
    expect(s.rows.map((r) => [r.name, r.builtIn, r.total])).toEqual([
      ['Default', true, 0],
      ['News', true, 0],
    ]);
    expect(s.columnTotals).toEqual([0, 0, 0, 0, 0, 0]);
    expect(s.activeTypes).toBe(2);
  });
});

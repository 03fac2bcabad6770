import { describe, expect, it } from 'vitest';
import { buildFields, changeValue, FieldState, isChanged, secretStatus } from './settings-form';
import { SettingSchema } from './settings-logic';

const schema: SettingSchema[] = [
  { Key: 'Tz', Label: 'Zone', Area: 'Time zones', Order: 1, Kind: 'TimeZone' },
  { Key: 'Src', Label: 'Sources', Area: 'Exchanges', Order: 2, Kind: 'CryptoSources' },
  { Key: 'Key', Label: 'Key', Area: 'Exchanges', Order: 3, Kind: 'Secret' },
  { Key: 'Port', Label: 'Port', Area: 'MetaTrader', Order: 4, Kind: 'Integer', Default: '443' },
];
const zones = new Set(['Europe/Riga', 'UTC']);
const build = (values: { Key: string; Value: string | null; ResolvedHint?: string }[]) =>
  Object.fromEntries(buildFields(schema, values, zones).map((f) => [f.entry.Key, f])) as Record<
    string,
    FieldState
  >;

describe('settings form', () => {
  it('normalises a zone name to its id and sends it even untouched', () => {
    const fields = build([{ Key: 'Tz', Value: 'FLE Standard Time', ResolvedHint: 'Europe/Riga' }]);
    expect(fields['Tz'].value).toBe('Europe/Riga');
    expect(fields['Tz'].zoneNote?.params).toEqual({ value: 'FLE Standard Time' });
    expect(isChanged(fields['Tz'])).toBe(true);
    expect(changeValue(fields['Tz'])).toBe('Europe/Riga');
  });

  it('flags a zone nothing resolves and keeps it unchanged', () => {
    const fields = build([{ Key: 'Tz', Value: 'Mars/Base' }]);
    expect(fields['Tz'].zoneNote?.key).toContain('is not a zone on this host');
    expect(isChanged(fields['Tz'])).toBe(false);
  });

  it('keeps the primary source first and ignores order and case when comparing', () => {
    const fields = build([{ Key: 'Src', Value: 'Hyperliquid,Kucoin' }]);
    const reordered = { ...fields['Src'], value: ['kucoin', 'HYPERLIQUID'] };
    expect(isChanged(reordered)).toBe(false);
    expect(changeValue({ ...fields['Src'], primary: 'Kucoin' })).toBe('Kucoin,Hyperliquid');
  });

  it.each([
    ['keep', '', false, 'Set'],
    ['replace', '', false, 'Set'],
    ['replace', 'new-secret', true, 'Set'],
    ['clear', '', true, 'Will be cleared on save'],
  ] as const)('a stored secret in mode %s with %j: changed %s, shows %s', (mode, value, changed, status) => {
    const field = build([{ Key: 'Key', Value: '********' }])['Key'];
    const edited: FieldState = { ...field, value, secret: { ...field.secret!, mode } };
    expect(isChanged(edited)).toBe(changed);
    expect(secretStatus(edited)).toBe(status);
  });

  it('reads the default when nothing is stored and compares numbers as text', () => {
    const port = build([])['Port'];
    expect(port.value).toBe(443);
    expect(isChanged({ ...port, value: '443' })).toBe(false);
    expect(isChanged({ ...port, value: '444' })).toBe(true);
  });
});

import { describe, expect, it } from 'vitest';
import {
  advancedNameProblem,
  checkZone,
  comparable,
  initialValue,
  orderSources,
  patternRegex,
  SettingSchema,
  validateSetting,
} from './settings-logic';

const entry = (over: Partial<SettingSchema>): SettingSchema => ({
  Key: 'K',
  Label: 'Port',
  Area: 'MetaTrader',
  Order: 1,
  ...over,
});

describe('validateSetting', () => {
  it.each([
    [{ Required: true }, '', '{label} is required.'],
    [{}, '', null],
    [{ Kind: 'CryptoSources' }, [], 'Choose at least one exchange.'],
    [{ Kind: 'Integer' }, '1.5', '{label} must be a whole number.'],
    [{ Kind: 'Integer' }, '-12', null],
    [{ Kind: 'Decimal' }, 'abc', '{label} must be a number.'],
    [{ Kind: 'Integer', Min: 1, Max: 10 }, 11, '{label} must be between {min} and {max}.'],
    [{ MaxLength: 3 }, 'abcd', '{label} must be at most {max} characters.'],
    [{ Pattern: '^(?i)[a-z]+$' }, 'ABC', null],
    [{ Pattern: '^[a-z]+$' }, 'ABC', '{label}: {hint}.'],
    [{ Pattern: '([' }, 'x', 'Invalid value.'],
  ])('%j with %j gives %j', (over, value, key) => {
    expect(validateSetting(entry(over), value)?.key ?? null).toBe(key);
  });

  it('names open bounds with infinity signs and a missing hint as "invalid format"', () => {
    expect(validateSetting(entry({ Kind: 'Decimal', Min: 0 }), -1)?.params).toMatchObject({
      min: 0,
      max: '∞',
    });
    expect(validateSetting(entry({ Pattern: '^a$' }), 'b')?.params).toMatchObject({ hint: 'invalid format' });
  });
});

describe('values', () => {
  it.each([
    [{ Kind: 'Integer' }, '42', 42],
    [{ Kind: 'Decimal' }, '', null],
    [{ Kind: 'Boolean' }, 'TRUE', true],
    [{ Kind: 'MetaSymbolList' }, 'EURUSD, XAUUSD', ['EURUSD', 'XAUUSD']],
    [{ Default: 'x' }, null, 'x'],
  ])('%j reads %j as %j', (over, stored, value) => {
    expect(initialValue(entry(over), stored)).toEqual(value);
  });

  it('compares lists without case and order', () => {
    expect(comparable(['b', 'A'])).toBe(comparable(['a', 'B']));
  });

  it('keeps the primary source first', () => {
    expect(orderSources(['Kucoin', 'Hyperliquid'], 'Hyperliquid')).toEqual(['Hyperliquid', 'Kucoin']);
  });

  it('case-insensitive patterns keep their anchor', () => {
    expect(patternRegex('^(?i)[a-z]+$')?.test('Abc')).toBe(true);
  });
});

describe('checkZone', () => {
  const zones = new Set(['Europe/Riga', 'UTC']);
  it.each([
    ['Europe/Riga', 'Europe/Riga', 'ok'],
    ['FLE Standard Time', 'Europe/Riga', 'normalised'],
    ['Mars/Base', null, 'unresolved'],
  ])('%s is %s', (stored, resolved, kind) => {
    expect(checkZone(stored, zones, resolved).kind).toBe(kind);
  });
});

describe('advancedNameProblem', () => {
  it.each([
    ['', 'Name is required.'],
    ['bad name', "Use letters, digits, '_', '.' and '-' only (up to 100 characters)."],
    ['RISK.Max', 'The name {name} is reserved.'],
    ['Update.Channel', 'The name {name} is reserved.'],
    ['version', 'The name {name} is reserved.'],
    ['MT.Port', 'The name {name} is reserved.'],
    ['Existing', 'A setting named {name} already exists.'],
    ['My.Setting-1', null],
  ])('%j gives %j', (name, key) => {
    expect(advancedNameProblem(name, ['existing'], ['MT.Port'])?.key ?? null).toBe(key);
  });
});

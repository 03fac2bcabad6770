import { describe, expect, it } from 'vitest';
import DEFS from './propdefs.json';
import {
  buildGroups,
  coerce,
  controlOf,
  definitionsOf,
  derivedDefinitions,
  filterGroups,
  formatDigits,
  mergeIntoObject,
  mergeValues,
  missingRequired,
  parseVals,
  PropDefsTable,
  valsText,
} from './prop-logic';

const table = DEFS as unknown as PropDefsTable;

describe('coerce', () => {
  it.each([
    [' 42 ', 'integer', 42],
    ['forty', 'integer', null],
    ['', 'double', null],
    ['1.5', 'double', 1.5],
    [7, 'number', 7],
    [1, 'boolean', true],
    ['1', 'boolean', true],
    [' TRUE ', 'boolean', true],
    ['yes', 'boolean', false],
    [0, 'boolean', false],
    [true, 'boolean', true],
    [null, 'integer', null],
    ['abc', 'string', 'abc'],
    [{ a: 1 }, 'integer', null],
  ])('%j as %s is %j', (value, type, expected) => {
    expect(coerce(value, type)).toEqual(expected);
  });
});

describe('controlOf', () => {
  it.each([
    [{ name: 'a', control: 'TextArea', type: 'string' }, 'TextArea'],
    [{ name: 'a', control: 'Fancy', items: [{ ID: 1, name: 'x' }] }, 'GenericEnum'],
    [{ name: 'a', type: 'boolean' }, 'GeneralCheckbox'],
    [{ name: 'a', type: 'integer' }, 'GeneralInteger'],
    [{ name: 'a', type: 'float' }, 'GeneralDouble'],
    [{ name: 'a', type: 'hexinteger' }, 'GeneralColorbox'],
    [{ name: 'a', type: 'color' }, 'GeneralColorbox'],
    [{ name: 'a', type: 'date' }, 'GeneralDate'],
    [{ name: 'a', type: 'time' }, 'GeneralTime'],
    [{ name: 'a' }, 'TextBox'],
  ])('%j uses %s', (def, control) => {
    expect(controlOf(def)).toBe(control);
  });
});

describe('mergeValues', () => {
  const groups = definitionsOf(table, 'Adviser');

  it('takes defaults, then stored entries, then the record', () => {
    const stored = parseVals(
      JSON.stringify({ ZzDepth: { value: ' 42 ', type: 'integer' }, UseRM1: 'TRUE', Name: 'stored' }),
    ).vals;
    const values = mergeValues(groups, stored, { Name: 'record', Id: 5 });
    expect(values['ZzDepth']).toEqual({ value: 42, type: 'integer' });
    expect(values['UseRM1']).toEqual({ value: true, type: 'boolean' });
    expect(values['RzLengthHours']).toEqual({ value: 24, type: 'integer' });
    expect(values['Name']).toEqual({ value: 'record', type: 'string' });
    expect(values['Id']).toEqual({ value: 5, type: 'integer' });
  });

  it('shows a stored integer that is not a number as empty', () => {
    const values = mergeValues(groups, { ZzDepth: { value: 'deep', type: 'integer' } }, null);
    expect(values['ZzDepth'].value).toBeNull();
  });

  it('keeps a stored type over the definition type', () => {
    const values = mergeValues(groups, { ZzDepth: { value: '7', type: 'string' } }, null);
    expect(values['ZzDepth']).toEqual({ value: '7', type: 'string' });
  });

  it('coerces the string defaults of numeric definitions', () => {
    const values = mergeValues(definitionsOf(table, 'Terminal'), {}, null);
    expect(values['Risk Per Day']).toEqual({ value: 0.02, type: 'double' });
  });

  it('keeps a record field without a definition under its inferred type', () => {
    const values = mergeValues(groups, {}, { Extra: 1.5 });
    expect(values['Extra']).toEqual({ value: 1.5, type: 'double' });
  });
});

describe('parseVals', () => {
  it.each([
    ['', false],
    ['{"a":1}', false],
    ['[1,2]', true],
    ['{broken', true],
    ['"text"', true],
  ])('%j corrupted: %s', (text, corrupted) => {
    expect(parseVals(text).corrupted).toBe(corrupted);
  });
});

describe('definitions', () => {
  it('derive one "General" group from plain fields when an entity has none', () => {
    const groups = derivedDefinitions({ Id: 3, Name: 'x', Rate: 1.5, On: true, Nested: { a: 1 } });
    expect(groups).toHaveLength(1);
    expect(groups[0].name).toBe('General');
    expect(groups[0].defs.map((d) => [d.name, d.type, d.control ?? ''])).toEqual([
      ['Id', 'integer', 'LabelInteger'],
      ['Name', 'string', ''],
      ['Rate', 'double', ''],
      ['On', 'boolean', ''],
    ]);
  });

  it('keep the group order of the file and give each definition its group', () => {
    const groups = definitionsOf(table, 'Adviser');
    expect(groups.map((g) => g.name)).toEqual([
      'System',
      'Signal',
      'Risk',
      'Exits',
      'Entry',
      'Filters',
      'Indicators',
      'Notifications',
    ]);
    expect(groups[1].defs[0].group).toBe('Signal');
  });

  it('mark label controls read-only and read the number format', () => {
    const view = buildGroups(definitionsOf(table, 'Portfolio'), false);
    const fields = view.flatMap((g) => g.fields);
    expect(fields.find((f) => f.name === 'SymbolName')?.readOnly).toBe(true);
    expect(fields.find((f) => f.name === 'Description')?.readOnly).toBe(false);
    expect(fields.find((f) => f.name === 'CurrentVolume')?.format).toBe('#0.000000');
    expect(fields.find((f) => f.name === 'CurrentPrice')?.format).toBe('#0.####');
    expect(fields.find((f) => f.name === 'Id')?.hint).toBe('Id in Database');
  });
});

describe('filterGroups', () => {
  const view = buildGroups(definitionsOf(table, 'Adviser'), false);

  it('a group name shows all the fields of that group', () => {
    const shown = filterGroups(view, 'exits');
    expect(shown.map((g) => g.name)).toEqual(['Exits']);
    expect(shown[0].fields).toHaveLength(view.find((g) => g.name === 'Exits')!.fields.length);
  });

  it('matches hints and hides groups without matches', () => {
    const shown = filterGroups(view, 'telegram');
    expect(shown.map((g) => g.name)).toEqual(['Notifications']);
  });

  it('finds nothing for an unknown word', () => {
    expect(filterGroups(view, 'zzzz')).toEqual([]);
  });
});

describe('saving', () => {
  it('requires a value for required fields', () => {
    const view = buildGroups(definitionsOf(table, 'Wallet'), false);
    expect(missingRequired(view, { Name: { value: '  ', type: 'string' } })).toEqual(['Name']);
    expect(missingRequired(view, { Name: { value: 'Main', type: 'string' } })).toEqual([]);
  });

  it('gives only the record its own keys and sets the id', () => {
    const merged = mergeIntoObject(
      { Id: 0, Name: 'old', Extra: 'kept' },
      { Name: { value: 'new', type: 'string' }, Shortname: { value: 's', type: 'string' } },
      9,
    );
    expect(merged).toEqual({ Id: 9, Name: 'new', Extra: 'kept' });
  });

  it('keeps credentials out of the stored set', () => {
    expect(
      JSON.parse(
        valsText({ Password: { value: 'pw', type: 'string' }, Broker: { value: 'B', type: 'string' } }),
      ),
    ).toEqual({ Broker: { value: 'B', type: 'string' } });
  });

  it('stores every value with its type', () => {
    expect(JSON.parse(valsText({ A: { value: 1, type: 'integer' } }))).toEqual({
      A: { value: 1, type: 'integer' },
    });
  });

  it.each([
    ['#0', 0, 0],
    ['#0.####', 0, 4],
    ['#0.000000', 6, 6],
  ])('format %s has %i to %i decimals', (format, min, max) => {
    expect(formatDigits(format)).toEqual({ min, max });
  });
});

// The property panel's work when it opens the largest definition (Adviser): parse the stored set,
// merge defaults, stored values and the record, and build the groups. Run by hand:
//   cd web && npx vitest bench --run bench/props-merge.bench.ts
import { bench, describe } from 'vitest';
import DEFS from '../src/app/properties/propdefs.json';
import {
  buildGroups,
  definitionsOf,
  filterGroups,
  mergeValues,
  parseVals,
  PropDefsTable,
  valsText,
} from '../src/app/properties/prop-logic';

const table = DEFS as unknown as PropDefsTable;
const largest = Object.keys(table).reduce((best, name) => {
  const count = (n: string) => Object.values(table[n]).reduce((a, g) => a + g.length, 0);
  return count(name) > count(best) ? name : best;
});
const groups = definitionsOf(table, largest);
const defs = groups.flatMap((g) => g.defs);
// Every property stored, half as typed entries and half as plain texts, as older sets hold them.
const stored: Record<string, unknown> = {};
defs.forEach((d, i) => {
  stored[d.name] =
    i % 2 ? { value: String(d.defaultValue ?? ''), type: d.type } : String(d.defaultValue ?? '');
});
const storedText = JSON.stringify(stored);
const record = { Id: 7, Name: 'EURUSD H1', Running: true, Broker: 'Demo', AccountNumber: 1001 };

describe(`property panel, ${largest} (${defs.length} properties)`, () => {
  bench('merge only', () => {
    mergeValues(groups, stored, record);
  });
  bench('open: parse, merge, build groups', () => {
    const values = mergeValues(groups, parseVals(storedText).vals, record);
    buildGroups(groups, false);
    if (!values['Name']) throw new Error('merge lost a field');
  });
  bench('search "trail"', () => {
    filterGroups(buildGroups(groups, false), 'trail');
  });
  bench('save: stored text of all values', () => {
    valsText(mergeValues(groups, stored, record));
  });
});

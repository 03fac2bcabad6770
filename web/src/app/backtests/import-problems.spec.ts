import { describe, expect, it } from 'vitest';
import { fillPlaceholders, type Params } from '../core/i18n/translate';
import type { ImportResult } from './backtest-api';
import { importErrorTexts } from './import-problems';

const GERMAN: Record<string, string> = {
  '{file}: The run has no deals.': '{file}: Der Lauf enthält keine Trades.',
  '{file}: The file is not valid JSON ({reason}).': '{file}: Die Datei ist kein gültiges JSON ({reason}).',
};
const t = (key: string, params?: Params) => fillPlaceholders(GERMAN[key] ?? key, params);
const isolated = (text: string) => `\u2068${text}\u2069`;

function result(problems?: ImportResult['problems']): ImportResult {
  return {
    inserted: 1,
    updated: 0,
    failed: 2,
    scanned: 3,
    errors: ['a.json: The run has no deals.', 'b.json: The file is not valid JSON (syntax error).'],
    problems,
  };
}

describe('importErrorTexts', () => {
  it('says each refused file in the language by its code, the values kept as the engine sent them', () => {
    const texts = importErrorTexts(
      result([
        {
          File: 'a.json',
          Reason: 'The run has no deals.',
          Code: 'backtest.file.no_deals',
          Params: { file: 'a.json' },
        },
        {
          File: 'b.json',
          Reason: 'The file is not valid JSON (syntax error).',
          Code: 'backtest.file.not_json',
          Params: { file: 'b.json', reason: 'syntax error' },
        },
      ]),
      t,
    );
    expect(texts).toEqual([
      `${isolated('a.json')}: Der Lauf enthält keine Trades.`,
      `${isolated('b.json')}: Die Datei ist kein gültiges JSON (${isolated('syntax error')}).`,
    ]);
  });

  it("keeps the engine's English line for a code the screen does not know", () => {
    const texts = importErrorTexts(
      result([
        {
          File: 'c.json',
          Reason: 'Something new.',
          Code: 'backtest.file.brand_new',
          Params: { file: 'c.json' },
        },
      ]),
      t,
    );
    expect(texts).toEqual(['c.json: Something new.']);
  });

  it('shows the English lines of an answer without coded problems', () => {
    expect(importErrorTexts(result(), t)).toEqual(result().errors);
  });
});

import { describe, expect, it } from 'vitest';
import { translate } from '../../core/i18n/translate';
import { skippedReasons } from './skipped-reasons';

const GERMAN = {
  'Line {line}: {reason}': 'Zeile {line}: {reason}',
  'the line has {count} columns, {expected} expected':
    'die Zeile hat {count} Spalten, erwartet werden {expected}',
  'the entry has no booking date': 'die Buchung hat kein Buchungsdatum',
  'the date "{date}" does not match {pattern}': 'das Datum „{date}“ passt nicht zu {pattern}',
};
const german = (key: string, params?: Record<string, unknown>) => translate(GERMAN, key, params);
const isolated = (text: string) => `\u2068${text}\u2069`;

describe('skippedReasons', () => {
  it('translates coded reasons with and without values, and keeps the English of the others', () => {
    const texts = skippedReasons(
      {
        SkippedReasons: [
          'Line 3: the line has 2 columns, 3 expected',
          'Line 7: the entry has no booking date',
          'Line 9: the date "01.02.2024" does not match yyyy-MM-dd',
          'Line 11: a reason from a newer engine',
          'Line 12: a reason without a code',
        ],
        SkippedProblems: [
          { Line: 3, Code: 'import.skip.columns', Params: { count: 2, expected: 3 } },
          { Line: 7, Code: 'import.skip.no_booking_date', Params: {} },
          {
            Line: 9,
            Code: 'import.skip.date_pattern',
            Params: { date: '01.02.2024', pattern: 'yyyy-MM-dd' },
          },
          { Line: 11, Code: 'import.skip.not_known_here', Params: {} },
          { Line: 12, Code: '', Params: {} },
        ],
      },
      german,
    );
    expect(texts).toEqual([
      'Zeile 3: die Zeile hat 2 Spalten, erwartet werden 3',
      'Zeile 7: die Buchung hat kein Buchungsdatum',
      // Values quoted from the file stay as the file has them, kept whole in right-to-left text.
      `Zeile 9: das Datum „${isolated('01.02.2024')}“ passt nicht zu ${isolated('yyyy-MM-dd')}`,
      'Line 11: a reason from a newer engine',
      'Line 12: a reason without a code',
    ]);
  });

  it('shows the English texts when the engine sends no codes, and a reason of no line without one', () => {
    expect(skippedReasons({ SkippedReasons: ['Line 2: the amount is empty'] }, german)).toEqual([
      'Line 2: the amount is empty',
    ]);
    expect(
      skippedReasons(
        {
          SkippedReasons: ['the entry has no booking date'],
          SkippedProblems: [{ Line: 0, Code: 'import.skip.no_booking_date', Params: {} }],
        },
        german,
      ),
    ).toEqual(['die Buchung hat kein Buchungsdatum']);
  });
});

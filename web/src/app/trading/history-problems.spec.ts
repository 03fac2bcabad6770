import { describe, expect, it } from 'vitest';
import { translate } from '../core/i18n/translate';
import { historyProblemText } from './history-problems';
import type { ImportProblem } from './trading-types';

const RUSSIAN = {
  'Line {line}: {reason}': 'Строка {line}: {reason}',
  Deals: 'Сделки',
  '{section}: the deal type "{value}" is not known': '{section}: тип сделки «{value}» неизвестен',
  '{section}: the row has {count} columns, {expected} expected':
    '{section}: в строке столбцов: {count}, ожидалось: {expected}',
  '{column}: "{value}" is not a date and time': '{column}: «{value}» не является датой и временем',
  'PositionId is empty': 'PositionId пуст',
};
const russian = (key: string, params?: Record<string, unknown>) => translate(RUSSIAN, key, params);
const isolated = (text: string) => `\u2068${text}\u2069`;

describe('historyProblemText', () => {
  it.each<{ name: string; problem: ImportProblem; text: string }>([
    {
      name: 'a section the engine names, translated, and a value from the file, kept',
      problem: {
        Line: 41,
        Reason: 'Deals: the deal type "strange" is not known',
        Code: 'trading.history.skip.deal_type',
        Params: { section: 'Deals', value: 'strange' },
      },
      text: `Строка 41: Сделки: тип сделки «${isolated('strange')}» неизвестен`,
    },
    {
      name: 'numbers in the sentence',
      problem: {
        Line: 7,
        Reason: 'Deals: the row has 4 columns, 14 expected',
        Code: 'trading.history.skip.columns',
        Params: { section: 'Deals', count: 4, expected: 14 },
      },
      text: 'Строка 7: Сделки: в строке столбцов: 4, ожидалось: 14',
    },
    {
      name: 'a column title as the export writes it',
      problem: {
        Line: 5,
        Reason: 'Time: "yesterday" is not a date and time',
        Code: 'trading.history.skip.csv_time',
        Params: { column: 'Time', value: 'yesterday' },
      },
      text: `Строка 5: ${isolated('Time')}: «${isolated('yesterday')}» не является датой и временем`,
    },
    {
      name: 'a reason without values',
      problem: {
        Line: 3,
        Reason: 'PositionId is empty',
        Code: 'trading.history.skip.no_position_id',
        Params: {},
      },
      text: 'Строка 3: PositionId пуст',
    },
    {
      name: 'a section the screen does not know stays as the engine wrote it',
      problem: {
        Line: 9,
        Reason: 'Report: the deal type "x" is not known',
        Code: 'trading.history.skip.deal_type',
        Params: { section: 'Report', value: 'x' },
      },
      text: `Строка 9: ${isolated('Report')}: тип сделки «${isolated('x')}» неизвестен`,
    },
  ])('translates $name', ({ problem, text }) => {
    expect(historyProblemText(problem, russian)).toBe(text);
  });

  it('falls back to the English reason for an unknown code or none (an older engine)', () => {
    expect(
      historyProblemText(
        { Line: 2, Reason: 'a reason from a newer engine', Code: 'trading.history.skip.later', Params: {} },
        russian,
      ),
    ).toBe('Строка 2: a reason from a newer engine');
    expect(historyProblemText({ Line: 4, Reason: 'DealId is empty' }, russian)).toBe(
      'Строка 4: DealId is empty',
    );
  });

  it('shows the English sentence when the language lacks the key', () => {
    const none = (key: string, params?: Record<string, unknown>) => translate({}, key, params);
    expect(
      historyProblemText(
        {
          Line: 12,
          Reason: 'Orders: the volume "1 / x" is not a number',
          Code: 'trading.history.skip.volume',
          Params: { section: 'Orders', value: '1 / x' },
        },
        none,
      ),
    ).toBe(`Line 12: Orders: the volume "${isolated('1 / x')}" is not a number`);
  });
});

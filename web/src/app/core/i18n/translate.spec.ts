import { describe, expect, it } from 'vitest';
import { matchLocale } from './locales';
import { translate, translatePlural } from './translate';

describe('translate', () => {
  const table = { 'Open|price': 'Apertura', Empty: '' };
  it.each([
    ['a key without entry shows its text before the last bar', 'Close|price', undefined, 'Close'],
    ['an entry wins', 'Open|price', undefined, 'Apertura'],
    ['an empty entry falls back to English', 'Empty', undefined, 'Empty'],
    [
      'only the last bar separates the context',
      '(cv = stdDev / |mean|; lower is steadier)|cv',
      undefined,
      '(cv = stdDev / |mean|; lower is steadier)',
    ],
    ['a leading bar is part of the text', '|x', undefined, '|x'],
    ['missing parameter keeps the placeholder', 'Reopen {name}.', {}, 'Reopen {name}.'],
    ['null parameter keeps the placeholder', 'Reopen {name}.', { name: null }, 'Reopen {name}.'],
    ['zero is filled in', 'Reopen {name}.', { name: 0 }, 'Reopen 0.'],
    ['no parameters at all', 'Reopen {name}.', undefined, 'Reopen {name}.'],
  ])('%s', (_name, key, params, expected) => {
    expect(translate(table, key, params)).toBe(expected);
  });

  it('gives the empty string for a null key', () => {
    expect(translate({}, null)).toBe('');
  });
});

describe('translatePlural', () => {
  const ru = { '{n} day(s)': '{n} дней', '{n} day(s)#one': '{n} день', '{n} day(s)#few': '{n} дня' };
  it.each([
    ['ru', ru, 21, '21 день'],
    ['ru', ru, 3, '3 дня'],
    ['ru', ru, 5, '5 дней'],
    ['en', {}, 21, '21 day(s)'],
    ['en', {}, 1, '1 day'],
    ['ja', { '{n} day(s)': '{n}日' }, 1, '1日'],
    ['ja', { '{n} day(s)': '{n}日' }, 21, '21日'],
  ])('%s with %i', (locale, table, count, expected) => {
    expect(translatePlural(table, locale, count, '{n} day', '{n} day(s)')).toBe(expected);
  });
});

describe('matchLocale', () => {
  it.each([
    [['PT-br'], 'pt-BR'],
    [['pt'], 'pt-BR'],
    [['zh-TW'], 'zh-CN'],
    [['en-GB'], 'en'],
    [[null, 'fr-FR'], 'en'],
    [['xx', 'de-AT'], 'de'],
    [[undefined, undefined], 'en'],
  ])('%j → %s', (candidates, code) => {
    expect(matchLocale(candidates).code).toBe(code);
  });

  it('lays Arabic out right to left', () => {
    expect(matchLocale(['ar']).dir).toBe('rtl');
  });
});

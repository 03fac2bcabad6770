import { describe, expect, it } from 'vitest';
import type { Bot } from './bots-api';
import { elapsedText, routePrompt, savedPrompts, withPrompt, withoutPrompt } from './prompt-logic';

const bot = (Id: number, Name: string): Bot =>
  ({ Id, Symbol: { Name }, Timeframe: 'H1', Retired: false, Adviser: null }) as Bot;
const bots = [bot(1, 'XAUUSD'), bot(2, 'BTC.USD'), bot(3, 'US_30')];

describe('prompt routing', () => {
  it.each([
    ['[xauusd] structure?', 'bots:XAUUSD:custom', 1],
    ['[XAUUSD] structure?', 'bots:XAUUSD:custom', 1],
    ['Compare [btc.usd] with gold', 'bots:BTC.USD:custom', 2],
    ['[US_30] and [XAUUSD]', 'bots:US_30:custom', 3],
    ['[GBPUSD] has no bot', 'default', null],
    ['[GBPUSD] first, then [XAUUSD]', 'default', null],
    ['[XAU USD] is not a name', 'default', null],
    ['no brackets at all', 'default', null],
    ['[] empty', 'default', null],
  ])('%j goes to %s', (prompt, key, id) => {
    const route = routePrompt(prompt, bots);
    expect(route.key).toBe(key);
    expect(route.bot?.Id ?? null).toBe(id);
  });
});

describe('elapsed time', () => {
  it.each([
    [0, '0s'],
    [999, '0s'],
    [59_999, '59s'],
    [60_000, '1m 0s'],
    [125_400, '2m 5s'],
    [3_600_000, '60m 0s'],
  ])('%d ms reads %s', (ms, text) => expect(elapsedText(ms)).toBe(text));
});

describe('saved prompts', () => {
  it.each([
    [null, []],
    ['', []],
    ['not json', []],
    ['{}', []],
    ['{"prompts":"x"}', []],
    ['{"prompts":["a", 3, " ", "b"]}', ['a', 'b']],
    ['{"prompts":{"value":["a"],"type":"list"}}', ['a']],
  ])('%j holds %j', (vals, list) => expect(savedPrompts(vals)).toEqual(list));

  it('adds a trimmed new prompt once and removes a selected one', () => {
    const one = withPrompt([], '  Top setups  ');
    expect(one).toEqual(['Top setups']);
    expect(withPrompt(one, 'Top setups')).toBe(one);
    expect(withPrompt(one, '   ')).toBe(one);
    expect(withoutPrompt(['a', 'b'], 'a')).toEqual(['b']);
    const list = ['a'];
    expect(withoutPrompt(list, 'z')).toBe(list);
  });
});

import { describe, expect, it } from 'vitest';
import type { BotOrder, StrategySettings } from './bots-api';
import {
  MAX_LOG_CHARS,
  botState,
  capLog,
  edgeValue,
  forecastTimeframe,
  hubLine,
  isShort,
  shortReason,
  slotStatus,
} from './bots-logic';

const record = (over: Partial<StrategySettings>): StrategySettings => ({
  BotId: 1,
  ScheduleEnabled: true,
  Default: false,
  Python: false,
  Graph: false,
  Global: false,
  ...over,
});

describe('slot status', () => {
  it.each([
    ['', null],
    ['=== recommend-default started ===\nthinking', 'running'],
    ['…\nReport for recommend-chart generated: 2 order(s)\n', 'ok'],
    ['…\n✓ OK\n', 'ok'],
    ['…\n✗ ERROR The AI model did not answer within 2 s.\n', 'error'],
    ['✗ EXCEPTION boom', 'error'],
  ])('%j is %s', (buffer, status) => expect(slotStatus(buffer)).toBe(status));

  it('reads only the last 600 characters', () => {
    const old = '✗ ERROR earlier run\n' + 'x'.repeat(700);
    expect(slotStatus(old + '\nReport for recommend-chart generated: 1 order(s)')).toBe('ok');
    expect(slotStatus(old)).toBe('running');
  });
});

describe('bot state', () => {
  it('follows the first matching rule', () => {
    expect(botState(true, record({}), ['running'])).toEqual({ key: 'Retired' });
    expect(botState(false, record({ ScheduleEnabled: false }), ['running'])).toEqual({ key: 'Running' });
    expect(botState(false, record({ ScheduleEnabled: false, Default: true }), [])).toEqual({ key: 'Idle' });
    expect(botState(false, undefined, [])).toEqual({ key: 'Idle' });
    expect(botState(false, record({}), [])).toEqual({ key: 'No strategy' });
    expect(botState(false, record({ Default: true, Graph: true }), ['ok', null, 'error', null])).toEqual({
      key: 'Degraded',
    });
    expect(botState(false, record({ Default: true, Graph: true }), ['ok', null, null, null])).toEqual({
      key: 'Armed',
      armed: 2,
      total: 4,
    });
  });
});

describe('hub log lines', () => {
  it('unescapes breaks, drops quotes on appends only and ends every line', () => {
    expect(hubLine('"a\\nb\\r"', true)).toBe('a\nb\n');
    expect(hubLine('"quoted"', false)).toBe('"quoted"\n');
    expect(hubLine('done\n', true)).toBe('done\n');
  });

  it('keeps only the newest characters of a buffer', () => {
    const text = 'a'.repeat(MAX_LOG_CHARS) + 'tail';
    expect(capLog(text)).toHaveLength(MAX_LOG_CHARS);
    expect(capLog(text).endsWith('tail')).toBe(true);
  });
});

describe('orders', () => {
  const order = (over: Partial<BotOrder>): BotOrder =>
    ({ Id: 1, Symbol: 'XAUUSD', OrderType: 'Buy', Direction: 'long', Edge: '+0.5', ...over }) as BotOrder;

  it('takes the direction from the type and the direction together', () => {
    expect(isShort(order({ OrderType: 'BuyLimit', Direction: 'short' }))).toBe(true);
    expect(isShort(order({ OrderType: 'SellStop', Direction: '' }))).toBe(true);
    expect(isShort(order({ OrderType: 'Buy', Direction: 'long' }))).toBe(false);
  });

  it('reads the edge', () => {
    expect(edgeValue('+0.65')).toBe(0.65);
    expect(edgeValue('edge -1.5 R')).toBe(-1.5);
    expect(edgeValue('')).toBeNull();
  });

  it('opens the forecast on the bot timeframe, minute frames raised to M30', () => {
    expect(forecastTimeframe('M5')).toBe('PERIOD_M30');
    expect(forecastTimeframe('H4')).toBe('PERIOD_H4');
    expect(forecastTimeframe(undefined)).toBe('PERIOD_H1');
  });

  it.each([
    ['Breakout (H4) above 2400; volume confirms', 'Breakout above 2400'],
    ['**Gold** holds. Buyers defend', 'Gold holds'],
    ['Range — wait', 'Range'],
    ['word '.repeat(30), 'word '.repeat(16).trim() + '…'],
  ])('shortens %j', (reason, short) => expect(shortReason(reason)).toBe(short));
});

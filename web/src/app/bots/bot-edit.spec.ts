import { describe, expect, it } from 'vitest';
import type { Bot } from './bots-api';
import { adviserText, botName, terminalText } from './bot-edit';

describe('edit dialog texts', () => {
  it.each([
    [null, 'not linked', true],
    [{ Id: 7, Name: 'Gold scalper' }, '#7 — Gold scalper', false],
    [{ Id: 7, Name: '' }, '#7', false],
  ])('adviser %j reads %s', (adviser, text, translate) => {
    expect(adviserText(adviser as Bot['Adviser'])).toEqual({ text, translate });
  });

  it.each([
    [null, 'no terminal', true],
    [{ Id: 7, Name: 'x' }, 'no terminal', true],
    [
      { Id: 7, Name: 'x', TerminalId: 3, Broker: 'Brokerage', AccountNumber: 12345 },
      '#3 Brokerage · 12345',
      false,
    ],
    [{ Id: 7, Name: 'x', TerminalId: 3 }, '#3', false],
  ])('terminal of %j reads %s', (adviser, text, translate) => {
    expect(terminalText(adviser as Bot['Adviser'])).toEqual({ text, translate });
  });

  it('names a bot by its symbol, else by its id', () => {
    expect(botName({ Id: 4, Symbol: { Name: 'XAUUSD' } })).toBe('XAUUSD');
    expect(botName({ Id: 4, Symbol: { Name: '' } })).toBe('#4');
  });
});

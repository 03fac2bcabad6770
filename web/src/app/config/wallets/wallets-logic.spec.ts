import { describe, expect, it } from 'vitest';
import { accountChoices, balanceText, pieSlices, stampText, tintAlpha } from './wallets-logic';

describe('tintAlpha', () => {
  it.each([
    [0, 50000, 0],
    [-5, 50000, 0],
    ['25000', 50000, 0.5],
    [90000, 50000, 1],
    [0.25, 0.5, 0.5],
    ['n/a', 0.5, 0],
  ])('%j of %d is %d', (value, full, alpha) => {
    expect(tintAlpha(value, full)).toBe(alpha);
  });
});

describe('pieSlices', () => {
  it('keeps shares above one percent', () => {
    const slices = pieSlices([
      { Name: 'USD', Value: '900.5', SharePercentValue: 90 },
      { Name: 'EUR', Value: 10, SharePercentValue: 1 },
      { Name: 'GBP', Value: 90, SharePercentValue: '9' },
    ]);
    expect(slices).toEqual([
      { name: 'USD', value: 900.5 },
      { name: 'GBP', value: 90 },
    ]);
  });
});

describe('accountChoices', () => {
  it('lists "(none)" then each account with collapsed blanks', () => {
    expect(
      accountChoices([{ Id: 4, Number: 77, Description: ' Main   broker ', Currency: 'USD' }], '(none)'),
    ).toEqual([
      { ID: 0, name: '(none)' },
      { ID: 4, name: '#77 Main broker (USD)' },
    ]);
  });
});

describe('balanceText', () => {
  it.each([
    ['1200.50', '1200.50'],
    [' -3,25 ', '-3.25'],
    ['12a', null],
    ['', null],
  ])('%j is %j', (input, text) => {
    expect(balanceText(input)).toBe(text);
  });
});

describe('stampText', () => {
  it.each([
    ['2026-12-21T03:17:43Z', '2026-12-21 03:17'],
    ['2026-12-21', '2026-12-21'],
    [null, ''],
  ])('%j shows %j', (value, text) => {
    expect(stampText(value)).toBe(text);
  });
});

describe('exportLines', () => {
  it('writes one line per account with its wallet and exact balance text', async () => {
    const { exportLines } = await import('./wallets-export');
    const lines = exportLines(
      [
        {
          wallet: { Id: 1, Name: 'Main' },
          accounts: [
            {
              Id: 2,
              WalletId: 1,
              Description: 'Cash',
              CurrencyId: 1,
              Currency: 'USD',
              Typ: 0,
              Balance: '10.10',
            },
          ],
          terminals: [],
        },
      ],
      (typ) => (typ === 0 ? 'Checking' : ''),
    );
    expect(lines).toEqual([['Main', 'Cash', 'USD', '', 'Checking', '10.10', '']]);
  });
});

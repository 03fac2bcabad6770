import { describe, expect, it } from 'vitest';
import {
  CurrencySymbol,
  preselectedSymbol,
  simulateCapital,
  simulationProblem,
  symbolLabel,
} from './simulation-logic';

const eurusd: CurrencySymbol = {
  Id: 1,
  Name: 'EURUSD.x',
  MetaSymbol: 'EURUSD',
  QuotesUsd: true,
  Inverted: false,
};
const eurgbp: CurrencySymbol = {
  Id: 2,
  Name: 'EURGBP',
  MetaSymbol: 'EURGBP',
  QuotesUsd: false,
  Inverted: false,
};

describe('the simulation checks', () => {
  it.each([
    [null, eurusd, 'Select a currency to simulate', undefined],
    [
      'USD',
      eurusd,
      'Capital is already measured in USD — simulating USD savings would draw two identical lines',
      undefined,
    ],
    ['EUR', null, 'Select the symbol that supplies {currency} rates', { currency: 'EUR' }],
    [
      'EUR',
      eurgbp,
      '{symbol} quotes {metaSymbol}, not {currency} against USD — capital is measured in USD, so pick a symbol paired with USD.',
      { symbol: 'EURGBP', metaSymbol: 'EURGBP', currency: 'EUR' },
    ],
  ] as const)('%s with %j', (currency, symbol, key, params) => {
    expect(simulationProblem(currency, symbol)).toEqual(params ? { key, params } : { key });
  });

  it('lets a USD-quoting symbol run', () => {
    expect(simulationProblem('EUR', eurusd)).toBeNull();
  });

  it('labels and preselects symbols', () => {
    expect(symbolLabel(eurusd)).toBe('EURUSD.x (EURUSD)');
    expect(symbolLabel(eurgbp)).toBe('EURGBP');
    expect(preselectedSymbol([eurgbp, eurusd])).toBe(eurusd);
    expect(preselectedSymbol([eurgbp])).toBeNull();
  });
});

describe('the simulated balance', () => {
  const bars = [
    { day: '2025-01-10', close: 1.1 },
    { day: '2025-02-10', close: 1.21 },
  ];
  it.each([
    ['a later rate', '2025-03-01', 1000, 25, false, 1025],
    ['a point before the first bar', '2025-01-05', 1000, 25, false, 1000],
    ['the first bar day', '2025-01-10', 1000, 25, false, 1000],
    ['half held', '2025-02-10', 200, 50, false, 210],
    ['an inverted symbol', '2025-02-10', 1000, 25, true, 977.27],
    ['a negative balance', '2025-02-10', -1000, 25, false, -1025],
  ] as const)('%s', (_name, date, balance, share, inverted, simulated) => {
    const [point] = simulateCapital([{ Date: date, Balance: String(balance) }], bars, share, inverted);
    expect(point.Simulated).toBe(simulated);
    expect(point.Balance).toBe(balance);
  });

  it('walks unordered points and bars in time order', () => {
    const out = simulateCapital(
      [
        { Date: '2025-03-01', Balance: '1000' },
        { Date: '2025-01-01', Balance: '1000' },
      ],
      [...bars].reverse(),
      25,
      false,
    );
    expect(out.map((p) => [p.Date, p.Simulated])).toEqual([
      ['2025-01-01', 1000],
      ['2025-03-01', 1025],
    ]);
  });

  it('gives nothing without rates', () => {
    expect(simulateCapital([{ Date: '2025-01-01', Balance: '1' }], [], 25, false)).toEqual([]);
  });
});

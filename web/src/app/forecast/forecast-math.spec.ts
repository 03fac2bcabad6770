import { describe, expect, it } from 'vitest';
import type { BacktestAnswer, PriceAnswer } from './forecast-api';
import {
  backtestRows,
  buildParams,
  clampPanelWidth,
  denoisedPoints,
  favouritesFirst,
  horizonHint,
  normaliseCount,
  normaliseLookback,
  paramDefault,
  paramsPerMethod,
  parseParamText,
  runDirections,
  summariseVolatility,
  priceDigits,
  splitBarFile,
  startingFavourites,
  storedPanelWidth,
  summariseRun,
  utcStamp,
} from './forecast-math';

describe('horizon and lookback', () => {
  it.each([
    [24, 'M15', '≈ 6h'],
    [48, 'H4', '≈ 8d'],
    [90, 'M1', '≈ 1h 30m'],
    [30, 'H1', '≈ 1d 6h'],
    [12, 'X9', ''],
  ])('%i bars of %s read %s', (h, tf, hint) => expect(horizonHint(h, tf)).toBe(hint));

  it('sends 0 as 1, an empty horizon as the default, a short lookback as 50 and 0 as none', () => {
    expect(normaliseCount(0, 12)).toBe(1);
    expect(normaliseCount('', 12)).toBe(12);
    expect(normaliseCount('abc', 5)).toBe(5);
    expect(normaliseCount(7.6, 12)).toBe(8);
    expect(normaliseLookback(20)).toBe(50);
    expect(normaliseLookback(0)).toBeUndefined();
    expect(normaliseLookback(300.4)).toBe(300);
  });
});

describe('parameter texts', () => {
  it.each([
    ['[1, 2]', 'list[int]', [1, 2]],
    ['1,2', 'list[int]', [1, 2]],
    ['(0.5, 2)', 'tuple', [0.5, 2]],
    ['TRUE', 'int', true],
    ['abc', 'str|null', 'abc'],
    ['12', 'int', 12],
    ['x1', 'float', 'x1'],
  ])('%s as %s', (text, type, value) => expect(parseParamText(text, type)).toEqual(value));

  it('leaves blank texts out and sends nothing without any', () => {
    expect(buildParams({ a: ' ', b: '3' }, { b: 'int' })).toEqual({ b: 3 });
    expect(buildParams({ a: '' }, {})).toBeUndefined();
  });
});

describe('run summary', () => {
  const bars = [100, 100].map((close, i) => ({
    time: i,
    open: close,
    high: close,
    low: close,
    close,
    tick_volume: 0,
  }));
  const answer = (f: number[], lo: number[], hi: number[]): PriceAnswer => ({
    method: 'm',
    model: '',
    forecast_price: f,
    lower_price: lo,
    upper_price: hi,
    forecast_epoch: f.map((_, i) => 10 + i),
    last_epoch: 1,
  });

  it('a rise from 100 to 110 with the lowest lower bound at 95 has reward/risk 2', () => {
    const s = summariseRun(answer([105, 110], [95, 100], [112, 120]), bars)!;
    expect(s.start).toBe(100);
    expect(s.changePct).toBeCloseTo(10, 10);
    expect(s.rewardRisk).toBeCloseTo(2, 10);
    expect(s.ciWidthPct).toBeCloseTo((20 / 110) * 100, 10);
  });

  it('an empty forecast has no summary', () => {
    expect(summariseRun(answer([], [], []), bars)).toBeNull();
  });
});

describe('backtest rows', () => {
  it('sorts by RMSE, failed methods last with their error', () => {
    const result: BacktestAnswer = {
      spacing: 20,
      results: {
        naive: { success: true, avg_rmse: 3, details: [] },
        theta: {
          success: true,
          avg_rmse: 1,
          details: [{ anchor_epoch: 5, success: true, forecast: [1], forecast_epoch: [6] }],
        },
        arima: { success: false, details: [{ anchor_epoch: 5, success: false, error: 'Not enough bars' }] },
      },
    };
    const rows = backtestRows(result);
    expect(rows.map((r) => r.method)).toEqual(['theta', 'naive', 'arima']);
    expect(rows[2].error).toBe('Not enough bars');
    expect(rows[0].paths).toEqual([{ anchor: 5, times: [6], values: [1] }]);
  });
});

describe('prices and files', () => {
  it.each([
    [2345.5, 2],
    [15, 3],
    [1.0845, 5],
  ])('%f shows %i decimals', (p, d) => expect(priceDigits(p)).toBe(d));

  it('splits a bar file into line-aligned pieces that each carry the header', () => {
    const text =
      '\uFEFFtime,open,high,low,close\r\n' +
      Array.from({ length: 10 }, (_, i) => `${i},1,1,1,1`).join('\r\n');
    const pieces = splitBarFile(text, 60);
    expect(pieces.length).toBeGreaterThan(1);
    for (const p of pieces) expect(p.startsWith('time,open,high,low,close\n')).toBe(true);
    expect(pieces.flatMap((p) => p.split('\n').slice(1))).toHaveLength(10);
  });
});

describe('denoise and anchors', () => {
  it('draws only the bars that carry a finite denoised close', () => {
    const bar = { open: 1, high: 1, low: 1, close: 1, tick_volume: 0 };
    expect(
      denoisedPoints([
        { ...bar, time: 10, close_dn: 1.5 },
        { ...bar, time: 20 },
        { ...bar, time: 30, close_dn: NaN },
        { ...bar, time: 40, close_dn: 2 },
      ]),
    ).toEqual([
      { time: 10, value: 1.5 },
      { time: 40, value: 2 },
    ]);
  });

  it('writes an anchor in UTC as the engine reads it', () => {
    expect(utcStamp(Date.UTC(2024, 4, 1, 13, 0, 0) / 1000)).toBe('2024-05-01 13:00:00');
  });
});

describe('method favourites', () => {
  const methods = ['naive', 'ewma', 'theta', 'har_rv', 'garch'].map((method) => ({ method }));

  it('lists favourites first, each group in catalogue order', () => {
    expect(favouritesFirst(methods, ['har_rv', 'naive']).map((m) => m.method)).toEqual([
      'naive',
      'har_rv',
      'ewma',
      'theta',
      'garch',
    ]);
  });

  it.each([
    ['nothing stored: the offered defaults', null, ['ewma', 'har_rv']],
    ['a stored list, even empty', '[]', []],
    ['a stored list', '["garch"]', ['garch']],
    ['unreadable text: the offered defaults', '{oops', ['ewma', 'har_rv']],
  ])('%s', (_, stored, expected) => {
    expect(
      startingFavourites(
        stored,
        ['ewma', 'yang_zhang', 'har_rv'],
        methods.map((m) => m.method),
      ),
    ).toEqual(expected);
  });
});

describe('panel width', () => {
  it.each([
    [null, 420],
    ['', 420],
    ['abc', 420],
    ['319', 420],
    ['320', 320],
    ['640.4', 640],
    ['1000', 1000],
    ['1001', 420],
  ])('stored %s reads as %i', (text, width) => expect(storedPanelWidth(text)).toBe(width));

  it.each([
    [200, 2000, 320],
    [1200, 2000, 1000],
    [700, 900, 580],
    [500, 500, 320],
  ])('%i in a %i px screen is held at %i', (w, parent, held) =>
    expect(clampPanelWidth(w, parent)).toBe(held),
  );
});

describe('parameter defaults and backtest parameters', () => {
  it.each([
    [{ default: '0.94', description: 'Decay' }, '0.94'],
    [{ description: 'Window of bars (default: 20)' }, '20'],
    [{ description: 'Lags (default: auto) ' }, 'auto'],
    [{ description: 'No default here' }, ''],
  ])('%j shows %s', (p, shown) => {
    expect(paramDefault(p)).toBe(shown);
  });
  it('sends typed parameters only for the methods that have any', () => {
    const texts: Record<string, Record<string, string>> = { ar_returns: { lags: '3' }, naive: { x: ' ' } };
    expect(
      paramsPerMethod(
        ['ar_returns', 'naive', 'theta'],
        (m) => texts[m] ?? {},
        () => ({ lags: 'int' }),
      ),
    ).toEqual({ ar_returns: { lags: 3 } });
    expect(
      paramsPerMethod(
        ['naive'],
        () => ({}),
        () => ({}),
      ),
    ).toBeUndefined();
  });
});

describe('volatility summary', () => {
  const bars = [
    { time: 1, open: 1, high: 1, low: 1, close: 200, tick_volume: 0 },
    { time: 2, open: 1, high: 1, low: 1, close: 100, tick_volume: 0 },
  ];
  it('gives the 1σ move and range from the last close', () => {
    const s = summariseVolatility(
      { annualized_vol: 0.2, horizon_sigma_return: 0.05, sigma_bar_return: 0.01 },
      bars,
      null,
    );
    expect(s.annualPct).toBeCloseTo(20);
    expect(s.expectedMove).toBeCloseTo(5);
    expect([s.rangeLow, s.rangeHigh]).toEqual([95, 105]);
    expect(s.barSigmaPct).toBeCloseTo(1);
  });
  it('takes the close at the anchor, and the annual sigma when annualised is missing', () => {
    const s = summariseVolatility({ sigma_annual_return: 0.3, horizon_sigma_return: 0.1 }, bars, 1);
    expect(s.annualPct).toBeCloseTo(30);
    expect(s.expectedMove).toBeCloseTo(20);
    expect(s.barSigmaPct).toBeNull();
  });
  it('has no move without a horizon sigma', () => {
    expect(summariseVolatility({ annualized_vol: 0.1 }, bars, null).expectedMove).toBeNull();
  });
});

describe('compared runs', () => {
  it('counts rising and falling runs', () => {
    const run = (changePct: number) => ({ summary: { changePct } });
    expect(runDirections([run(1), run(-2), run(0), run(3)])).toEqual({ up: 2, down: 1 });
  });
});

describe('backtest paths without their own times', () => {
  it('sit one bar step after their anchors, the step from the anchors and the spacing', () => {
    const answer = {
      spacing: 20,
      results: {
        naive: {
          success: true,
          avg_rmse: 1,
          details: [
            { anchor_epoch: 0, success: true, forecast: [1, 2] },
            { anchor_epoch: 72000, success: true, forecast: [3, 4] },
          ],
        },
      },
    } as unknown as BacktestAnswer;
    expect(backtestRows(answer)[0].paths.map((p) => p.times)).toEqual([
      [3600, 7200],
      [75600, 79200],
    ]);
  });
});

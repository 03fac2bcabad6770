import { describe, expect, it } from 'vitest';
import type { FullRun } from './backtest-api';
import { queryParams } from './query';
import {
  cellText,
  chosenParamsText,
  compareIds,
  downloadSetName,
  monteCarloFormValid,
  nextSort,
  pageCount,
  pageSummary,
  pageTarget,
  parameterRows,
  parseSymbols,
  rawSetText,
  returnOnDeposit,
  saveSetName,
  seedOf,
  shownParameters,
  toggleSelection,
  verdictClass,
  overrideChips,
} from './run-view';

describe('runs list', () => {
  it('a total of 0 is page 1 of 1; next and last do nothing', () => {
    expect(pageCount(0, 50)).toBe(1);
    expect(pageTarget(2, 1, 1)).toBeNull();
    expect(pageTarget(1, 1, 1)).toBeNull();
    expect(pageCount(101, 50)).toBe(3);
    expect(pageTarget(9, 1, 3)).toBe(3);
  });
  it('sorting flips the current column, a new one sorts descending', () => {
    expect(nextSort({ key: 'netProfit', desc: true }, 'netProfit')).toEqual({
      key: 'netProfit',
      desc: false,
    });
    expect(nextSort({ key: 'netProfit', desc: false }, 'sharpe')).toEqual({ key: 'sharpe', desc: true });
  });
  it('summarises the page, leaving unusable profit factors out', () => {
    const s = pageSummary(
      [
        { id: 1, netProfit: 10, profitFactor: 0, trades: 3 },
        { id: 2, netProfit: -5, profitFactor: -1 },
        { id: 3, profitFactor: Infinity, trades: 2 },
        { id: 4, netProfit: 2, profitFactor: 2 },
      ],
      40,
    );
    expect(s).toEqual({
      shown: 4,
      total: 40,
      profitable: 2,
      profitablePct: 50,
      bestNet: 10,
      avgProfitFactor: 2,
      totalTrades: 5,
    });
    expect(pageSummary([{ id: 1, profitFactor: null }], 1).avgProfitFactor).toBeNull();
  });
  it('a fifth selection is refused and leaves four', () => {
    let selected: number[] = [];
    for (const id of [1, 2, 3, 4]) selected = toggleSelection(selected, id).selected;
    const fifth = toggleSelection(selected, 5);
    expect(fifth).toEqual({ selected: [1, 2, 3, 4], refused: true });
    expect(toggleSelection(selected, 2).selected).toEqual([1, 3, 4]);
  });
  it.each([
    [{ id: 1, runName: 'alpha.set' }, 'alpha.set'],
    [{ id: 1, setFile: 'Base.SET' }, 'Base.set'],
    [{ id: 7, symbol: 'US100', timeframe: 'H4' }, 'US100_H4_run7.set'],
  ])('download name of %o is %s', (run, name) => expect(downloadSetName(run)).toBe(name));
  it('saves under the base file or a name of its own', () => {
    expect(saveSetName({ id: 3, setFile: 'base.set' })).toBe('base.set');
    expect(saveSetName({ id: 3, symbol: 'X', timeframe: 'M15' })).toBe('X_M15_run3.set');
  });
  it.each([
    ['TRADED 12', 0, 'ok'],
    ['', 3, 'ok'],
    ['tester crash', 0, 'err'],
    ['no_trades', 0, 'warn'],
  ] as const)('verdict %s with %d trades is %s', (verdict, trades, cls) =>
    expect(verdictClass(verdict, trades)).toBe(cls),
  );
  it('shows the first four overrides', () => {
    expect(overrideChips({ a: 1, b: 0.5, c: 'x', d: true, e: 2 })).toEqual({
      chips: ['a=1', 'b=0.5', 'c=x', 'd=true'],
      more: 1,
    });
  });
  it('query parameters skip blanks and trim', () => {
    expect(
      queryParams({ page: 1, symbol: ' us100 ', mode: '', strategy: null, wf: undefined, desc: false }),
    ).toEqual({
      page: '1',
      symbol: 'us100',
      desc: 'false',
    });
  });
});

describe('run detail', () => {
  it.each([
    [0.1, '0.1'],
    [5, '5'],
    [0.123456789, '0.12345679'],
    [{ a: 1 }, '{"a":1}'],
    [null, ''],
    ['text', 'text'],
  ])('cell text of %o is %s', (value, text) => expect(cellText(value)).toBe(text));
  it('return on deposit needs a deposit above 0', () => {
    expect(returnOnDeposit({ id: 1, netProfit: 500, results: { Deposit: 10000 } })).toBe(5);
    expect(returnOnDeposit({ id: 1, netProfit: 500, deposit: 0 })).toBeNull();
    expect(returnOnDeposit({ id: 1, netProfit: 500, results: { Deposit: 0 } })).toBeNull();
  });
  it('builds the raw .set text from the parameters when none was kept', () => {
    const run: FullRun = {
      id: 1,
      symbol: 'US100',
      timeframe: 'H4',
      results: { setParams: { b: 0.1, a: 5 } },
    };
    expect(rawSetText(run)).toBe('; Brevant Strategy Tester Set — US100 H4\n[TesterInputs]\na=5\nb=0.1\n');
    expect(rawSetText({ ...run, results: { setContent: 'kept' } })).toBe('kept');
  });
  it('filters parameters by key or value', () => {
    const all: [string, unknown][] = [
      ['Risk', 0.5],
      ['Bars', 20],
    ];
    expect(shownParameters(all, [], 'all', ' RIS ')).toEqual([['Risk', 0.5]]);
    expect(shownParameters(all, [], 'all', '20')).toEqual([['Bars', 20]]);
    expect(shownParameters(all, [['Risk', 0.5]], 'overrides', '')).toEqual([['Risk', 0.5]]);
  });
  it.each([
    [1000, 0.5, true],
    [20000, 1, true],
    [20001, 0.5, false],
    [0, 0.5, false],
    [1000, 0, false],
    [1000, 1.5, false],
  ])('Monte Carlo form %d sims, ruin %d: valid %s', (n, r, ok) => expect(monteCarloFormValid(n, r)).toBe(ok));
  it.each([
    ['42.9', 42],
    [42.9, 42],
    ['', null],
    [null, null],
    ['-3.5', -3],
  ])('seed field %o sends %o', (field, seed) => expect(seedOf(field)).toBe(seed));
});

describe('comparison and walk-forward', () => {
  it('reads at most four positive unique ids', () => {
    expect(compareIds('5, 5,abc,-2,7,8,9,10')).toEqual([5, 7, 8, 9]);
    expect(compareIds('')).toEqual([]);
  });
  it('marks parameters that differ', () => {
    const run = (id: number, params: Record<string, unknown>): FullRun => ({
      id,
      results: { setParams: params },
    });
    const rows = parameterRows([run(1, { a: 1, b: 2 }), run(2, { a: 1, b: 3 }), run(3, { a: 1 })]);
    expect(rows).toEqual([
      { name: 'a', values: ['1', '1', '1'], differs: false },
      { name: 'b', values: ['2', '3', '—'], differs: true },
    ]);
  });
  it('splits symbols', () => expect(parseSymbols('us100; ger40,  US100')).toEqual(['US100', 'GER40']));
  it('cuts chosen parameters to 60 characters', () => {
    const long = chosenParamsText({ a: 'x'.repeat(70) });
    expect(long.text).toHaveLength(60);
    expect(long.full).toHaveLength(72);
  });
});

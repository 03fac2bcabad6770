import { describe, expect, it } from 'vitest';
import { MarketScan, MarketScanRow } from './market-scan-api';
import {
  clampOption,
  copyForAiText,
  mergeOptions,
  oiText,
  PollTracker,
  readOverrides,
  runOutcome,
  signedPercent,
  sortRows,
} from './market-scan';

function row(symbol: string, score: number, extra: Partial<MarketScanRow> = {}): MarketScanRow {
  return {
    symbol,
    held: false,
    phase: null,
    score,
    price: '1',
    change24h: null,
    change7d: null,
    volRatio: null,
    squeezePct: null,
    oiVol: null,
    funding: null,
    bookImbalance: null,
    trending: false,
    signals: [],
    aiComment: '',
    ...extra,
  };
}

function scan(rows: MarketScanRow[] = []): MarketScan {
  return {
    Source: 'Kucoin',
    Status: 'done',
    Running: false,
    FinishedAt: '2026-12-21T08:00:00Z',
    Message: '',
    Defaults: { UniverseSize: 30, TrendingSlots: 5, AiMaxCoins: 10, AiMinScore: 50, TelegramMinScore: 60 },
    UniverseSizeMin: 5,
    UniverseSizeMax: 60,
    AiMaxCoinsMax: 20,
    AiBackground: '',
    AiModel: '',
    Rows: rows,
  };
}

describe('market scan options', () => {
  it('merges the stored overrides over the defaults within the bounds', () => {
    const overrides = readOverrides('{"UniverseSize":8,"TrendingSlots":50,"AiMinScore":"x","Other":1}');
    expect(overrides).toEqual({ UniverseSize: 8, TrendingSlots: 50 });
    expect(mergeOptions(scan(), overrides)).toEqual({
      UniverseSize: 8,
      TrendingSlots: 8,
      AiMaxCoins: 10,
      AiMinScore: 50,
      TelegramMinScore: 60,
    });
    expect(mergeOptions(scan(), { UniverseSize: 500, AiMaxCoins: -3 }).UniverseSize).toBe(60);
    expect(mergeOptions(scan(), { AiMaxCoins: -3 }).AiMaxCoins).toBe(0);
  });

  it('ignores stored text that is not an object of numbers', () => {
    for (const stored of [null, '', 'not json', '[1,2]', '7']) expect(readOverrides(stored)).toEqual({});
  });

  it('clamps typed values and keeps the old one for nonsense', () => {
    const bounds = { min: 5, max: 60 };
    expect(clampOption('12.6', bounds, 30)).toBe(13);
    expect(clampOption(2, bounds, 30)).toBe(5);
    expect(clampOption('', bounds, 30)).toBe(30);
    expect(clampOption('abc', bounds, 30)).toBe(30);
  });
});

describe('running and polling', () => {
  it('tells queued, running and refused runs apart', () => {
    expect(runOutcome({ Queued: true, Running: false, Message: 'x' })).toMatchObject({
      kind: 'success',
      text: 'Market scan queued',
      poll: true,
    });
    expect(runOutcome({ Queued: false, Running: true, Message: '' })).toMatchObject({
      kind: 'info',
      text: 'A market scan is already running',
      poll: true,
    });
    expect(runOutcome({ Queued: false, Running: false, Message: 'Busy' })).toMatchObject({
      kind: 'warning',
      text: 'Busy',
      translate: false,
      poll: false,
    });
    expect(runOutcome({ Queued: false, Running: false, Message: '' }).text).toBe(
      'Market scan could not be queued',
    );
  });

  it('stops on a new finish time', () => {
    const poll = new PollTracker('2026-12-21T07:00:00Z');
    expect(poll.next({ Running: true, FinishedAt: '2026-12-21T07:00:00Z' })).toEqual({
      stop: false,
      fresh: false,
    });
    expect(poll.next({ Running: false, FinishedAt: '2026-12-21T08:00:00Z' })).toEqual({
      stop: true,
      fresh: true,
    });
    expect(new PollTracker(null).next({ Running: false, FinishedAt: '2026-12-21T08:00:00Z' }).fresh).toBe(
      true,
    );
  });

  it('stops after three "not running" answers with an unchanged finish time', () => {
    const poll = new PollTracker(null);
    const idle = { Running: false, FinishedAt: null };
    expect(poll.next(idle).stop).toBe(false);
    expect(poll.next({ Running: true, FinishedAt: null }).stop).toBe(false);
    expect(poll.next(idle).stop).toBe(false);
    expect(poll.next(idle)).toEqual({ stop: true, fresh: false });
  });
});

describe('scan rows', () => {
  it('formats fractions, open interest and unknowns', () => {
    expect(signedPercent(0.0512, 1)).toBe('+5.1%');
    expect(signedPercent(-0.00012, 3)).toBe('-0.012%');
    expect(signedPercent(0.00001, 1)).toBe('0.0%');
    expect(signedPercent(null, 1)).toBe('n/a');
    expect(oiText({ oiChange24h: -0.031, oiVol: 2 })).toBe('-3.1%');
    expect(oiText({ oiChange24h: null, oiVol: 2 })).toBe('OI/Vol 2.00');
    expect(oiText({})).toBe('n/a');
  });

  it('sorts by a column with unknown values last', () => {
    const rows = [row('A', 10, { change7d: 0.1 }), row('B', 50), row('C', 30, { change7d: -0.2 })];
    expect(sortRows(rows, 'change7d', true).map((r) => r.symbol)).toEqual(['A', 'C', 'B']);
    expect(sortRows(rows, 'change7d', false).map((r) => r.symbol)).toEqual(['C', 'A', 'B']);
    expect(sortRows(rows, 'score', true).map((r) => r.symbol)).toEqual(['B', 'C', 'A']);
    expect(sortRows(rows, 'symbol', false).map((r) => r.symbol)).toEqual(['A', 'B', 'C']);
  });

  it('writes the scan for an AI chat, best score first', () => {
    const text = copyForAiText(
      scan([
        row('DOT', 12),
        row('SOL', 48, {
          held: true,
          phase: 'A',
          price: '150.45',
          change24h: 0.01,
          change7d: 0.0012,
          volRatio: 1.3,
          squeezePct: 0,
          oiVol: 2,
          funding: 0.0001,
          bookImbalance: 0.98,
          signals: ['tight range (squeeze 0 pct)', 'rising volume x1.50'],
        }),
      ]),
      61,
      () => '21/12/2026, 09:00:00',
    );
    const lines = text.split('\n');
    expect(lines.slice(0, 5)).toEqual([
      'BREVANT "IN THE GAME" MARKET SCAN (Kucoin)',
      'Scanned: 21/12/2026, 09:00:00 · status done',
      'Crypto Fear & Greed: 61 (Greed)',
      'Phases: A = accumulation, B = ignition, C = late/distribution, - = not in play. HELD = coin already in my portfolio.',
      'Market background: n/a',
    ]);
    expect(lines[6]).toMatch(/^Symbol \| Held \| Phase \| Score/);
    expect(lines[7]).toMatch(/^-+$/);
    expect(lines[8]).toBe(
      'SOL | HELD | A | 48 | 150.45 | +1.0% | +0.1% | 1.30 | 0 | OI/Vol 2.00 | +0.010% | 0.98 |  | tight range (squeeze 0 pct), rising volume x1.50 | n/a',
    );
    expect(lines[9]).toBe('DOT |  | - | 12 | 1 | n/a | n/a | n/a | n/a | n/a | n/a | n/a |  | n/a | n/a');
    expect(copyForAiText(scan(), null, String)).toContain('Crypto Fear & Greed: n/a');
  });
});

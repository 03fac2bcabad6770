import { describe, expect, it } from 'vitest';
import {
  badgeHint,
  badgeText,
  dollars,
  hasSuggestedTargets,
  noteText,
  planText,
  reserveSplit,
  signedAmount,
  SLOTS,
  verdictFor,
} from './rebalance-plan';
import { PlanRow, RebalancePlan, StrategyVerdict } from './rebalance-types';

const t = (key: string, params?: Record<string, unknown>) =>
  key.replace(/\{(\w+)\}/g, (_m, n: string) => String(params?.[n] ?? `{${n}}`));

function row(over: Partial<PlanRow>): PlanRow {
  return {
    Asset: 'BTC',
    Tier: 'BTC',
    CurrentValue: '6000.00',
    HoldPercent: 60,
    TargetValue: '4666.6667',
    TargetPercent: 46.67,
    SuggestedTargetPercent: null,
    Amount: '-1333.3333',
    EstUnits: '-0.02222222',
    Recommend: 'Sell',
    Advisory: '',
    Positions: 1,
    PositionsKnown: 1,
    IsReserve: false,
    ...over,
  };
}

const plan: RebalancePlan = {
  TotalValue: '10000.00',
  RiskSleeveValue: '10000.00',
  Summary: 'Stable reserve 10.00% → 30.00% (target 30.00% ± 5); season Neutral; buy $2,000, sell $2,000.',
  SummaryNote: {
    Code: 'portfolio.plan_summary',
    Text: 'x',
    Params: {
      current: '10.00',
      planned: '30.00',
      target: '30.00',
      band: '5',
      season: 'Neutral',
      buys: '2,000',
      sells: '2,000',
    },
  },
  Warnings: ['The gold alone is more than the planned reserve.'],
  WarningNotes: [
    {
      Code: 'portfolio.plan_gold_covers',
      Text: 'The gold alone is more than the planned reserve.',
      Params: {},
    },
  ],
  Settings: { FgSmoothDays: 7 } as RebalancePlan['Settings'],
  MarketContext: {
    FearGreedAvg: 50,
    FearGreedAsOf: '2026-12-21T00:00:00Z',
    FearGreedSource: 'https://fng.test/fng/?limit=60',
    AltSeasonAvg: null,
    AltSeasonAsOf: '',
    AltSeasonSource: '',
    Season: null,
    StableCurrentPct: 25,
    StablePlannedPct: 30,
    StableTargetPct: 30,
    ReserveBand: 5,
    GoldStableWeight: 0.5,
    GoldStableWeightMode: 'Auto',
  },
  Rows: [
    row({
      Asset: 'Stable reserve',
      Tier: 'Stable',
      IsReserve: true,
      CurrentValue: '1000.00',
      HoldPercent: 10,
      TargetValue: '3000.00',
      TargetPercent: 30,
      Amount: '2000.00',
      Recommend: 'Buy',
    }),
    row({ SuggestedTargetPercent: 60 }),
    row({
      Asset: 'ETH',
      Tier: 'Alt',
      CurrentValue: '3000',
      HoldPercent: 30,
      TargetValue: '3000',
      TargetPercent: 30,
      Amount: '0.40',
      Recommend: 'Hold',
    }),
  ],
  Hedge: null,
};

function verdict(over: Partial<StrategyVerdict>): StrategyVerdict {
  return {
    MetaSymbol: 'BTC',
    Strategy: 'default',
    Timeframe: 'H4',
    Status: 'ok',
    Direction: 'long',
    Edge: 0.84,
    Symbol: 'BTCUSD',
    OrdersCount: 2,
    Entry: '60000',
    SL: '58000',
    TP: '66000',
    Summary: 'Support holds',
    UpdatedAt: '2026-01-02T09:00:00Z',
    ...over,
  };
}

describe('rebalance plan texts', () => {
  it('signs and rounds dollar amounts', () => {
    const cases: [string | number, string][] = [
      ['2000.00', '+$2,000'],
      ['-1333.3333', '-$1,333'],
      ['0.40', '$0'],
      ['-0.5', '$0'],
      [1234567.5, '+$1,234,568'],
      ['x', '$0'],
    ];
    for (const [amount, text] of cases) expect(signedAmount(amount)).toBe(text);
    expect(dollars('6000.4')).toBe('$6,000');
    expect(dollars(null)).toBe('$0');
  });

  it('splits the reserve into stablecoins and gold, never below zero', () => {
    expect(reserveSplit(plan)).toEqual({ stablecoins: 10, gold: 15 });
    const noGold = { ...plan, MarketContext: { ...plan.MarketContext, StableCurrentPct: 8 } };
    expect(reserveSplit(noGold).gold).toBe(0);
  });

  it('shows coded sentences in the language and the engine text otherwise', () => {
    expect(noteText(plan.SummaryNote, plan.Summary, t)).toBe(plan.Summary);
    const german = (key: string, params?: Record<string, unknown>) =>
      key === 'Neutral' ? 'neutral' : key === 'unknown|season' ? 'unbekannt' : t(key, params);
    expect(noteText(plan.SummaryNote, plan.Summary, german)).toContain('season neutral;');
    const unknown = { ...plan.SummaryNote!, Params: { ...plan.SummaryNote!.Params, season: 'unknown' } };
    expect(noteText(unknown, '', german)).toContain('season unbekannt;');
    expect(noteText({ Code: 'unknown', Text: 'as is', Params: {} }, 'fallback', t)).toBe('as is');
    expect(noteText(undefined, 'fallback', t)).toBe('fallback');
  });

  it('draws the strategy badges and their hints', () => {
    const cases: [StrategyVerdict | undefined, string][] = [
      [undefined, '–'],
      [verdict({ Status: 'error', Direction: null }), 'ERR'],
      [verdict({ Direction: 'standdown', Edge: null }), 'STAND DOWN'],
      [verdict({}), '▲ LONG +0.8'],
      [verdict({ Direction: 'short', Edge: -0.26 }), '▼ SHORT -0.3'],
      [verdict({ Direction: 'long', Edge: 0 }), '▲ LONG'],
      [verdict({ Direction: null }), 'no signal'],
    ];
    for (const [v, text] of cases) expect(badgeText(v, t)).toBe(text);
    expect(badgeHint(undefined, SLOTS[1], t)).toBe(
      'Statistics / Brevantpy TS — no H4 verdict yet. Run the analysis or wait for the daily 09:00 UTC job.',
    );
    expect(badgeHint(verdict({}), SLOTS[0], t).split('\n')).toEqual([
      'Chart / Default TS · BTCUSD H4',
      'Direction: long',
      'Edge: 0.84 · Orders: 2',
      'Entry: 60000 · Stop loss: 58000 · Take profit: 66000',
      'Support holds',
      'Updated: 2026-01-02T09:00:00Z',
    ]);
  });

  it('finds the H4 verdict of the asset and slot', () => {
    const all = [verdict({ Timeframe: 'H1' }), verdict({ MetaSymbol: 'btc', Strategy: 'python' })];
    expect(verdictFor(all, 'BTC', SLOTS[0])).toBeUndefined();
    expect(verdictFor(all, 'BTC', SLOTS[1])).toBe(all[1]);
  });

  it('copies the plan with a line per row that has an amount', () => {
    const text = planText(plan);
    expect(text.split('\n').slice(0, 7)).toEqual([
      'BREVANT PORTFOLIO REBALANCING PLAN',
      'Total value: $10,000',
      'Fear & Greed: 50.0 (7-day average, source: https://fng.test/fng/?limit=60)',
      'Alt season: n/a (7-day average, source: none), season: unknown',
      'Stable reserve: 25.0% → 30.0%, target 30.0% ± 5 pts, gold stable weight 0.5 (Auto)',
      `Summary: ${plan.Summary}`,
      'Warning: The gold alone is more than the planned reserve.',
    ]);
    expect(text).toContain('Asset | Current | Target | Amount | Recommend\n' + '-'.repeat(72) + '\n');
    expect(text).toContain('Stable reserve |    $1,000 (10.0%) |    $3,000 (30.0%) |   +$2,000 | Buy\n');
    expect(text).toContain('BTC            |    $6,000 (60.0%) |    $4,667 (46.7%) |   -$1,333 | Sell\n');
    expect(text).not.toContain('ETH');
    expect(hasSuggestedTargets(plan)).toBe(true);
    expect(hasSuggestedTargets(null)).toBe(false);
  });
});

describe('rebalance settings', () => {
  it('refuses season thresholds that overlap', async () => {
    const { settingsProblem } = await import('./rebalance-form');
    const base = { BtcSeasonBelow: 25, AltSeasonAbove: 75 } as RebalancePlan['Settings'];
    expect(settingsProblem(base)).toBeNull();
    expect(settingsProblem({ ...base, BtcSeasonBelow: 75 })).toMatch(/must be less than/);
  });
});

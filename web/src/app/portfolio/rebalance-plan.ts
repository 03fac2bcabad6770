/** The rebalancing plan turned into what the dialog shows and the text copied for an AI chat. */
import { engineSentence } from '../core/i18n/engine-messages';
import { Params, tk } from '../core/i18n/translate';
import { PlanNote, PlanRow, RebalancePlan, StrategyVerdict } from './rebalance-types';

type Translate = (key: string, params?: Params) => string;

/** The two strategy slots checked against the plan, on the timeframe the screen uses. */
export const VERDICT_TIMEFRAME = 'H4';
export const SLOTS = [
  { key: 'default', short: tk('Chart'), name: tk('Chart / Default TS') },
  { key: 'python', short: tk('Stats'), name: tk('Statistics / Brevantpy TS') },
] as const;
export type Slot = (typeof SLOTS)[number];

/** Fixed texts of the plan the engine sends in English; listed so every language has them. */
export const PLAN_WORDS = [
  tk('Stable reserve'),
  tk('Stable'),
  tk('Gold'),
  tk('BTC'),
  tk('Alt'),
  tk('Other'),
  tk('Neutral'),
  tk('Manual'),
  tk('Buy'),
  tk('Sell'),
  tk('Hold'),
  tk('Below the minimum order'),
  tk('Outside the crypto sleeve'),
  tk('No target yet: the plan uses the current weight'),
  tk('Some positions have no price'),
  tk('Rotation from BTC (alt season)'),
  tk('Rotation into the best alts (alt season)'),
  tk('Rotation out of alts (BTC season)'),
];

/** Half-to-even, the engine's one rounding rule, so the dialog and the engine agree on every amount. */
export function roundHalfEven(x: number): number {
  const f = Math.floor(x);
  const d = x - f;
  if (d !== 0.5) return d < 0.5 ? f : f + 1;
  return f % 2 === 0 ? f : f + 1;
}

const whole = (n: number) => roundHalfEven(Math.abs(n)).toLocaleString('en-US');

/** Rounded dollars with thousands separators: "$6,000". */
export function dollars(value: string | number | null | undefined): string {
  const n = Number(value ?? 0);
  return `$${Number.isFinite(n) ? whole(n) : '0'}`;
}

/** "+$2,000", "-$1,333", or "$0" when it rounds to nothing. */
export function signedAmount(amount: string | number): string {
  const n = Number(amount);
  if (!Number.isFinite(n) || roundHalfEven(Math.abs(n)) === 0) return '$0';
  return `${n > 0 ? '+' : '-'}$${whole(n)}`;
}

/** The reserve row split: stablecoins as a share of the sleeve, gold the rest of the reserve. */
export function reserveSplit(plan: RebalancePlan): { stablecoins: number; gold: number } {
  const reserve = plan.Rows.find((r) => r.IsReserve);
  const sleeve = Number(plan.RiskSleeveValue);
  const stablecoins = reserve && sleeve > 0 ? (Number(reserve.CurrentValue) / sleeve) * 100 : 0;
  return { stablecoins, gold: Math.max(0, plan.MarketContext.StableCurrentPct - stablecoins) };
}

/** A plan sentence in the user's language, else as the engine wrote it. */
export function noteText(note: PlanNote | undefined, fallback: string, t: Translate): string {
  if (!note) return fallback;
  // The season is a word of the plan, said in the language too.
  const season = note.Params['season'];
  const params =
    season === undefined
      ? note.Params
      : { ...note.Params, season: t(season === 'unknown' ? UNKNOWN_SEASON : season) };
  return engineSentence(note.Code, params, t) ?? note.Text;
}

const UNKNOWN_SEASON = tk('unknown|season');

/** The warnings in the user's language. */
export function warningTexts(plan: RebalancePlan, t: Translate): string[] {
  if (!plan.WarningNotes) return plan.Warnings;
  return plan.WarningNotes.map((n, i) => noteText(n, plan.Warnings[i] ?? n.Text, t));
}

/** The slot's H4 verdict for an asset. */
export function verdictFor(
  verdicts: readonly StrategyVerdict[],
  asset: string,
  slot: Slot,
): StrategyVerdict | undefined {
  const name = asset.toUpperCase();
  return verdicts.find(
    (v) =>
      v.MetaSymbol.toUpperCase() === name && v.Strategy === slot.key && v.Timeframe === VERDICT_TIMEFRAME,
  );
}

/** The badge: "ERR", "STAND DOWN", "▲ LONG +0.8", "▼ SHORT", "no signal", or "–" without one. */
export function badgeText(v: StrategyVerdict | undefined, t: Translate): string {
  if (!v) return '–';
  if (v.Status === 'error') return t('ERR');
  if (v.Direction === 'standdown') return t('STAND DOWN');
  if (v.Direction === 'long' || v.Direction === 'short') {
    const word = v.Direction === 'long' ? t('▲ LONG') : t('▼ SHORT');
    const edge = v.Edge ?? 0;
    return edge !== 0 ? `${word} ${edge > 0 ? '+' : ''}${edge.toFixed(1)}` : word;
  }
  return t('no signal');
}

/** The colour class of a badge. */
export function badgeClass(v: StrategyVerdict | undefined): string {
  if (!v) return 'none';
  if (v.Status === 'error') return 'error';
  return v.Direction ?? 'none';
}

/** The badge's hint: the verdict's details, or that there is none yet. */
export function badgeHint(v: StrategyVerdict | undefined, slot: Slot, t: Translate): string {
  if (!v)
    return t('{name} — no {timeframe} verdict yet. Run the analysis or wait for the daily 09:00 UTC job.', {
      name: t(slot.name),
      timeframe: VERDICT_TIMEFRAME,
    });
  const lines = [`${t(slot.name)} · ${v.Symbol} ${v.Timeframe}`];
  if (v.Direction) lines.push(`${t('Direction')}: ${v.Direction}`);
  lines.push(
    `${t('Edge')}: ${v.Edge === null ? '--' : v.Edge.toFixed(2)} · ${t('Orders')}: ${v.OrdersCount}`,
  );
  if (v.Entry || v.SL || v.TP)
    lines.push(
      `${t('Entry')}: ${v.Entry ?? '--'} · ${t('Stop loss')}: ${v.SL ?? '--'} · ${t('Take profit')}: ${v.TP ?? '--'}`,
    );
  if (v.Summary) lines.push(v.Summary);
  if (v.UpdatedAt) lines.push(t('Updated: {time}', { time: v.UpdatedAt }));
  return lines.join('\n');
}

/** Whether any row offers a suggested target to save. */
export function hasSuggestedTargets(plan: RebalancePlan | null): boolean {
  return !!plan?.Rows.some(
    (r) => r.SuggestedTargetPercent !== null && r.SuggestedTargetPercent !== undefined,
  );
}

const pct1 = (n: number | null | undefined) => (n === null || n === undefined ? 'n/a' : `${n.toFixed(1)}%`);
const index1 = (n: number | null) => (n === null ? 'n/a' : n.toFixed(1));

function orderLine(r: PlanRow): string {
  const cell = (value: string, pct: number) => `${dollars(value).padStart(9)} (${pct.toFixed(1)}%)`;
  return [
    r.Asset.padEnd(14),
    cell(r.CurrentValue, r.HoldPercent),
    cell(r.TargetValue, r.TargetPercent),
    signedAmount(r.Amount).padStart(9),
    r.Recommend,
  ].join(' | ');
}

/** The plan as plain English text for pasting into an AI chat; rows without an amount are left out. */
export function planText(plan: RebalancePlan): string {
  const c = plan.MarketContext;
  const days = plan.Settings.FgSmoothDays;
  const lines = [
    'BREVANT PORTFOLIO REBALANCING PLAN',
    `Total value: ${dollars(plan.TotalValue)}`,
    `Fear & Greed: ${index1(c.FearGreedAvg)} (${days}-day average, source: ${c.FearGreedSource || 'none'})`,
    `Alt season: ${index1(c.AltSeasonAvg)} (${days}-day average, source: ${c.AltSeasonSource || 'none'}), ` +
      `season: ${c.Season ?? 'unknown'}`,
    `Stable reserve: ${pct1(c.StableCurrentPct)} → ${pct1(c.StablePlannedPct)}, target ` +
      `${c.StableTargetPct === null ? 'none (F&G unavailable)' : pct1(c.StableTargetPct)} ± ${c.ReserveBand} pts, ` +
      `gold stable weight ${c.GoldStableWeight} (${c.GoldStableWeightMode})`,
    `Summary: ${plan.Summary}`,
    ...plan.Warnings.map((w) => `Warning: ${w}`),
    '',
    'Asset | Current | Target | Amount | Recommend',
    '-'.repeat(72),
    ...plan.Rows.filter((r) => signedAmount(r.Amount) !== '$0').map(orderLine),
  ];
  if (plan.Hedge)
    lines.push('', `${plan.Hedge.Asset} (futures, ${plan.Hedge.Action}): ${plan.Hedge.Recommend}`);
  return lines.join('\n') + '\n';
}

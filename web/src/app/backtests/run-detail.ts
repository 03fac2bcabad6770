/** Everything the run detail screen derives from one full run. */
import { tk } from '../core/i18n/translate';
import type { FullRun } from './backtest-api';
import { derivedMetrics, DerivedMetrics } from './metrics';
import { DEALS_SHOWN, downloadSetName, sortedEntries } from './run-view';
import {
  balanceSeries,
  ChartSeries,
  Deal,
  drawdownSeries,
  equitySeries,
  magicBreakdown,
  MagicRow,
  maxDrawdownPct,
  monthlyReturns,
  MonthlyRow,
} from './series';

export interface RunDetailView {
  chart: ChartSeries[];
  curveMaxDrawdownPct: number;
  monthly: MonthlyRow[];
  deals: Deal[];
  dealCount: number;
  algoRows: Record<string, unknown>[];
  algoColumns: string[];
  magicRows: MagicRow[];
  params: [string, unknown][];
  overrides: [string, unknown][];
  stats: [string, unknown][];
  deposit: number;
  derived: DerivedMetrics;
  setName: string;
}

export const pctFormat = (v: number): string => `${v.toFixed(1)}%`;

export function runDetailView(run: FullRun): RunDetailView {
  const r = run.results ?? {};
  const equity = equitySeries(r.Equity ?? []);
  const chart: ChartSeries[] = equity.length
    ? [
        { title: tk('Equity'), color: '#60a5fa', kind: 'area', data: equity },
        {
          title: tk('Balance'),
          color: '#a78bfa',
          kind: 'line',
          lineWidth: 1,
          data: balanceSeries(r.Equity ?? []),
        },
        {
          title: tk('Drawdown %'),
          color: '#ef4444',
          kind: 'area',
          pane: 1,
          format: pctFormat,
          data: drawdownSeries(equity),
        },
      ]
    : [];
  const rawDeposit = r.Deposit ?? run.deposit;
  const deposit = typeof rawDeposit === 'number' && Number.isFinite(rawDeposit) ? rawDeposit : 0;
  const deals = r.Deals ?? [];
  const algoRows = Array.isArray(r.Algo) ? r.Algo : [];
  const algoColumns: string[] = [];
  for (const row of algoRows)
    for (const [k, v] of Object.entries(row))
      if ((v === null || typeof v !== 'object') && !algoColumns.includes(k)) algoColumns.push(k);
  return {
    chart,
    curveMaxDrawdownPct: maxDrawdownPct(equity),
    monthly: monthlyReturns(equity, deals, deposit),
    deals: deals.slice(0, DEALS_SHOWN),
    dealCount: deals.length,
    algoRows,
    algoColumns,
    magicRows: algoRows.length ? [] : magicBreakdown(deals),
    params: sortedEntries(r.setParams),
    overrides: sortedEntries(r.setOverrides ?? run.setOverrides ?? {}),
    stats: sortedEntries(r.TesterStats),
    deposit,
    derived: derivedMetrics(deals, deposit),
    setName: downloadSetName(run),
  };
}

export interface ResultRow {
  label: string;
  value: string;
}

const stat = (stats: Record<string, unknown>, key: string): number | null => {
  const v = stats[key];
  return typeof v === 'number' && Number.isFinite(v) ? v : null;
};

const money = (v: number | null): string => (v === null ? '—' : v.toFixed(2));
const share = (part: number | null, whole: number | null): string =>
  part === null || !whole ? '' : ` (${((part / whole) * 100).toFixed(2)}%)`;

/** The tester's result sheet from its statistics; averages and rates follow from the counts. */
export function testerResultRows(stats: Record<string, unknown> | null | undefined): ResultRow[] {
  const s = stats ?? {};
  const trades = stat(s, 'STAT_TRADES');
  const wins = stat(s, 'STAT_PROFIT_TRADES');
  const losses = stat(s, 'STAT_LOSS_TRADES');
  const gross = stat(s, 'STAT_GROSS_PROFIT');
  const grossLoss = stat(s, 'STAT_GROSS_LOSS');
  const pct = (key: string): string => {
    const v = stat(s, key);
    return v === null ? '' : ` (${v.toFixed(2)}%)`;
  };
  const count = (v: number | null): string => (v === null ? '—' : String(v));
  return [
    { label: tk('Initial deposit'), value: money(stat(s, 'STAT_INITIAL_DEPOSIT')) },
    { label: tk('Total net profit'), value: money(stat(s, 'STAT_PROFIT')) },
    { label: tk('Gross profit'), value: money(gross) },
    { label: tk('Gross loss'), value: money(grossLoss) },
    { label: tk('Profit factor'), value: money(stat(s, 'STAT_PROFIT_FACTOR')) },
    { label: tk('Expected payoff'), value: money(stat(s, 'STAT_EXPECTED_PAYOFF')) },
    { label: tk('Recovery factor'), value: money(stat(s, 'STAT_RECOVERY_FACTOR')) },
    { label: tk('Sharpe ratio'), value: money(stat(s, 'STAT_SHARPE_RATIO')) },
    { label: tk('Custom OnTester'), value: money(stat(s, 'STAT_CUSTOM_ONTESTER')) },
    {
      label: tk('Balance drawdown maximal'),
      value: money(stat(s, 'STAT_BALANCE_DD')) + pct('STAT_BALANCEDD_PERCENT'),
    },
    {
      label: tk('Equity drawdown maximal'),
      value: money(stat(s, 'STAT_EQUITY_DD')) + pct('STAT_EQUITYDD_PERCENT'),
    },
    { label: tk('Total trades'), value: count(trades) },
    { label: tk('Total deals'), value: count(stat(s, 'STAT_DEALS')) },
    { label: tk('Profit trades'), value: count(wins) + share(wins, trades) },
    { label: tk('Loss trades'), value: count(losses) + share(losses, trades) },
    { label: tk('Largest profit trade'), value: money(stat(s, 'STAT_MAX_PROFITTRADE')) },
    { label: tk('Largest loss trade'), value: money(stat(s, 'STAT_MAX_LOSSTRADE')) },
    { label: tk('Average profit trade'), value: money(gross !== null && wins ? gross / wins : null) },
    {
      label: tk('Average loss trade'),
      value: money(grossLoss !== null && losses ? grossLoss / losses : null),
    },
    { label: tk('Maximum consecutive wins'), value: count(stat(s, 'STAT_MAX_CONWINS')) },
    { label: tk('Maximum consecutive losses'), value: count(stat(s, 'STAT_MAX_CONLOSSES')) },
  ];
}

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

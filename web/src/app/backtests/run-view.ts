/** Pure rules of the backtest screens: list summary, names, verdicts, cell texts, forms. */
import type { FullRun, MonteCarloForm, RunSummary } from './backtest-api';

export const MAX_COMPARE = 4;
export const PAGE_SIZES = [25, 50, 100, 200] as const;
export const SORTABLE_COLUMNS = [
  'id',
  'symbol',
  'from',
  'mode',
  'setFile',
  'verdict',
  'netProfit',
  'profitFactor',
  'recoveryFactor',
  'maxDrawdown',
  'maxDrawdownPct',
  'sharpe',
  'trades',
  'decisionTimeouts',
  'importedUtc',
] as const;
export const DEALS_SHOWN = 2000;
export const RUN_COLORS = ['#60a5fa', '#f59e0b', '#22c55e', '#e879f9'] as const;

export type Verdict = 'ok' | 'warn' | 'err';

export function verdictClass(verdict: string | null | undefined, trades: number | null | undefined): Verdict {
  const v = (verdict ?? '').toUpperCase();
  if (v.startsWith('TRADED') || (trades ?? 0) > 0) return 'ok';
  if (v.includes('FAIL') || v.includes('ERROR') || v.includes('CRASH')) return 'err';
  return 'warn';
}

export const pageCount = (total: number, pageSize: number): number =>
  Math.max(1, Math.ceil(total / pageSize));

/** The page to load, or null when the clamped page is the current one. */
export function pageTarget(wanted: number, current: number, count: number): number | null {
  const page = Math.min(Math.max(1, wanted), count);
  return page === current ? null : page;
}

export interface SortState {
  key: string;
  desc: boolean;
}

/** The current column flips its direction; another column sorts descending. */
export const nextSort = (state: SortState, key: string): SortState =>
  state.key === key ? { key, desc: !state.desc } : { key, desc: true };

export interface PageSummary {
  shown: number;
  total: number;
  profitable: number;
  profitablePct: number;
  bestNet: number;
  avgProfitFactor: number | null;
  totalTrades: number;
}

export function pageSummary(rows: readonly RunSummary[], total: number): PageSummary {
  const nets = rows.map((r) => r.netProfit ?? 0);
  const profitable = nets.filter((n) => n > 0).length;
  const pfs = rows
    .map((r) => r.profitFactor)
    .filter((pf): pf is number => typeof pf === 'number' && Number.isFinite(pf) && pf > 0);
  return {
    shown: rows.length,
    total,
    profitable,
    profitablePct: rows.length ? Math.round((profitable / rows.length) * 100) : 0,
    bestNet: nets.length ? Math.max(...nets) : 0,
    avgProfitFactor: pfs.length ? pfs.reduce((a, b) => a + b, 0) / pfs.length : null,
    totalTrades: rows.reduce((a, r) => a + (r.trades ?? 0), 0),
  };
}

/** Toggles an id; a fifth one is refused (the answer says so and the set stays as it was). */
export function toggleSelection(
  selected: readonly number[],
  id: number,
): { selected: number[]; refused: boolean } {
  if (selected.includes(id)) return { selected: selected.filter((x) => x !== id), refused: false };
  if (selected.length >= MAX_COMPARE) return { selected: [...selected], refused: true };
  return { selected: [...selected, id], refused: false };
}

const withSet = (name: string): string => (name.toLowerCase().endsWith('.set') ? name : `${name}.set`);
const stripSet = (name: string): string => name.replace(/\.set$/i, '');

/** Download name: run name, else the base file without ".set", else "{symbol}_{timeframe}_run{id}". */
export function downloadSetName(run: RunSummary): string {
  const name =
    (run.runName ?? '').trim() ||
    stripSet((run.setFile ?? '').trim()) ||
    `${run.symbol ?? ''}_${run.timeframe ?? ''}_run${run.id}`;
  return withSet(name);
}

/** Save-to-MQL name: the base ".set" file, else "{symbol}_{timeframe}_run{id}.set". */
export const saveSetName = (run: RunSummary): string =>
  (run.setFile ?? '').trim() || `${run.symbol ?? ''}_${run.timeframe ?? ''}_run${run.id}.set`;

/** The first 4 overrides as key=value and how many more there are. */
export function overrideChips(overrides: Record<string, unknown> | null | undefined): {
  chips: string[];
  more: number;
} {
  const entries = Object.entries(overrides ?? {});
  return {
    chips: entries.slice(0, 4).map(([k, v]) => `${k}=${cellText(v)}`),
    more: Math.max(0, entries.length - 4),
  };
}

/** A value as a cell shows it: integers as they are, other numbers with up to `decimals`. */
export function cellText(value: unknown, decimals = 8): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'number') {
    if (Number.isInteger(value)) return String(value);
    if (!Number.isFinite(value)) return String(value);
    return value.toFixed(decimals).replace(/0+$/, '').replace(/\.$/, '');
  }
  if (typeof value === 'object') return JSON.stringify(value);
  return String(value);
}

/** A statistic is shown only when it is a finite number. */
export const statText = (value: unknown, decimals = 2): string =>
  typeof value === 'number' && Number.isFinite(value) ? value.toFixed(decimals) : '—';

export function returnOnDeposit(run: FullRun): number | null {
  const raw = run.results?.Deposit ?? run.deposit;
  const deposit = typeof raw === 'number' && Number.isFinite(raw) ? raw : 0;
  const net = run.netProfit ?? run.results?.NetProfit;
  if (!(deposit > 0) || typeof net !== 'number') return null;
  return (net / deposit) * 100;
}

export const signedPct = (pct: number): string => `${pct > 0 ? '+' : ''}${pct.toFixed(2)}`;

export function walkForwardIdOf(run: FullRun): string | null {
  const r = run.results;
  return run.walkForwardId || r?.wfId || (r?.Segment?.wfId as string | undefined) || null;
}

export function stageClass(stage: string | null | undefined): 'ok' | 'warn' | 'err' | 'muted' {
  const s = (stage ?? '').toLowerCase();
  if (s === 'ok') return 'ok';
  if (s === 'filter' || s === 'gate') return 'warn';
  if (['connection', 'data', 'config', 'error'].includes(s)) return 'err';
  return 'muted';
}

const byKey = (a: [string, unknown], b: [string, unknown]): number => a[0].localeCompare(b[0]);

export const sortedEntries = (map: Record<string, unknown> | null | undefined): [string, unknown][] =>
  Object.entries(map ?? {}).sort(byKey);

/** The run's ".set" text as kept, else built from its parameters. */
export function rawSetText(run: FullRun): string {
  const kept = run.results?.setContent;
  if (kept) return kept;
  const params = sortedEntries(run.results?.setParams);
  let text = `; Brevant Strategy Tester Set — ${run.symbol ?? ''} ${run.timeframe ?? ''}\n[TesterInputs]\n`;
  text += params.map(([k, v]) => `${k}=${cellText(v, 8)}`).join('\n');
  return params.length ? `${text}\n` : text;
}

export type ParamView = 'all' | 'overrides' | 'raw';

export function shownParameters(
  all: [string, unknown][],
  overrides: [string, unknown][],
  view: ParamView,
  filter: string,
): [string, unknown][] {
  const f = filter.trim().toLowerCase();
  const list = view === 'overrides' ? overrides : all;
  return f
    ? list.filter(([k, v]) => k.toLowerCase().includes(f) || cellText(v).toLowerCase().includes(f))
    : list;
}

export const DEFAULT_MC_FORM: MonteCarloForm = {
  nSims: 1000,
  method: 'shuffle',
  ruinDrawdown: 0.5,
  seed: null,
};

export const monteCarloFormValid = (nSims: number, ruinDrawdown: number): boolean =>
  Number.isFinite(nSims) && nSims >= 1 && nSims <= 20000 && ruinDrawdown > 0 && ruinDrawdown <= 1;

/** The seed sent: null for an empty field, else the number truncated to an integer. */
export function seedOf(field: string | number | null | undefined): number | null {
  if (field === null || field === undefined || String(field).trim() === '') return null;
  const n = Number(field);
  return Number.isFinite(n) ? Math.trunc(n) : null;
}

/** Compare ids: positive integers, first of each kept, at most 4. */
export function compareIds(text: string | null | undefined): number[] {
  const out: number[] = [];
  for (const part of (text ?? '').split(',')) {
    const t = part.trim();
    if (!/^\d+$/.test(t)) continue;
    const n = Number(t);
    if (n > 0 && !out.includes(n)) out.push(n);
    if (out.length === MAX_COMPARE) break;
  }
  return out;
}

export interface ParameterRow {
  name: string;
  values: string[];
  differs: boolean;
}

export function parameterRows(runs: readonly FullRun[]): ParameterRow[] {
  const names = new Set<string>();
  for (const r of runs) for (const k of Object.keys(r.results?.setParams ?? {})) names.add(k);
  return [...names]
    .sort((a, b) => a.localeCompare(b))
    .map((name) => {
      const values = runs.map((r) => {
        const params = r.results?.setParams ?? {};
        return name in params ? cellText(params[name]) : '—';
      });
      return { name, values, differs: values.some((v) => v !== values[0]) };
    });
}

/** Symbols of the walk-forward form: split at blanks, commas, semicolons; upper-cased, unique. */
export function parseSymbols(text: string): string[] {
  const out: string[] = [];
  for (const part of text.split(/[\s,;]+/)) {
    const s = part.trim().toUpperCase();
    if (s && !out.includes(s)) out.push(s);
  }
  return out;
}

export const isActiveStudy = (status: string | null | undefined): boolean =>
  status === 'Queued' || status === 'Running';

/** Chosen parameters as key=value pairs, cut to 60 characters. */
export function chosenParamsText(params: Record<string, unknown> | null | undefined): {
  text: string;
  full: string;
} {
  const full = Object.entries(params ?? {})
    .map(([k, v]) => `${k}=${cellText(v)}`)
    .join(', ');
  return { text: full.length > 60 ? full.slice(0, 60) : full, full };
}

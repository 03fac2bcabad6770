import { HttpHeaders } from '@angular/common/http';
import { Injectable } from '@angular/core';
import { Observable } from 'rxjs';
import { ApiServiceBase } from '../core/api-service-base';
import type { Params } from '../core/i18n/translate';
import { queryParams, textOrNull } from './query';
import { Deal, EquitySample, Fan } from './series';

/** One row of the runs list; every figure may be absent. */
export interface RunSummary {
  id: number;
  runKey?: string;
  runName?: string | null;
  symbol?: string | null;
  timeframe?: string | null;
  walkForwardId?: string | null;
  segmentKind?: string | null;
  segmentIndex?: number | null;
  from?: string | null;
  to?: string | null;
  mode?: string | null;
  strategy?: string | null;
  setFile?: string | null;
  paramCount?: number | null;
  setOverrides?: Record<string, unknown> | null;
  verdict?: string | null;
  netProfit?: number | null;
  profitFactor?: number | null;
  recoveryFactor?: number | null;
  maxDrawdown?: number | null;
  maxDrawdownPct?: number | null;
  sharpe?: number | null;
  trades?: number | null;
  winRate?: number | null;
  decisionTimeouts?: number | null;
  decisionErrors?: number | null;
  importedUtc?: string | null;
}

export interface RunsPage {
  items: RunSummary[];
  total: number;
  page: number;
}

/** A file the import refused: its name, the engine's English reason, and the reason's code and values. */
export interface ImportProblem {
  File: string;
  Reason: string;
  Code?: string;
  Params?: Params;
}

export interface ImportResult {
  inserted: number;
  updated: number;
  failed: number;
  scanned: number;
  errors: string[];
  /** The same refusals with their codes and values, one per refused file. */
  problems?: ImportProblem[];
  /** The folders a scan looked in. */
  folders?: { path: string; exists: boolean }[];
}

export interface Finding {
  id?: string;
  stage?: string;
  count?: number;
  cause?: string;
  fix?: string;
  samples?: string[];
}

export interface RunOutput {
  runName?: string;
  verdict?: string;
  modelName?: string;
  elapsedSec?: number;
  brokerRange?: string;
  findings?: Finding[];
  journalTail?: string[];
  journalProblems?: string[];
}

export interface Percentiles {
  p5: number;
  p25: number;
  p50: number;
  p75: number;
  p95: number;
}

export interface MonteCarloResult {
  method: string;
  n_sims: number;
  n_trades: number;
  seed: number;
  deposit: number;
  ruin_drawdown: number;
  prob_ruin: number;
  prob_loss: number;
  final_equity: Percentiles;
  max_drawdown: Percentiles;
  max_drawdown_pct: Percentiles;
  longest_losing_streak: Percentiles;
  fan: Fan;
  drawdown_histogram: { counts: number[]; edges: number[] };
  actual?: {
    final_equity: number;
    max_drawdown: number;
    max_drawdown_pct: number;
    longest_losing_streak: number;
    final_equity_percentile: number;
    max_drawdown_percentile: number;
  };
}

export interface RunResults {
  Equity?: EquitySample[];
  Deals?: Deal[];
  Deposit?: number;
  Currency?: string;
  NetProfit?: number;
  Algo?: Record<string, unknown>[];
  setParams?: Record<string, unknown>;
  setOverrides?: Record<string, unknown>;
  setContent?: string;
  TesterStats?: Record<string, unknown>;
  output?: RunOutput;
  Mode?: string;
  Strategy?: string;
  TaskFile?: string;
  SetFile?: string;
  EngineVersion?: string;
  From?: string;
  To?: string;
  DecisionRequests?: number;
  DecisionTradeSlots?: number;
  DecisionStandDownSlots?: number;
  DecisionTimeouts?: number;
  DecisionErrors?: number;
  TradeChecks?: number;
  TradeCheckAdjusted?: number;
  TradeCheckDenied?: number;
  wfId?: string;
  Segment?: { wfId?: string; id?: string; [key: string]: unknown };
  monteCarlo?: MonteCarloResult;
}

export interface FullRun extends RunSummary {
  taskFile?: string | null;
  engineVersion?: string | null;
  expectedPayoff?: number | null;
  onTester?: number | null;
  deposit?: number | null;
  results?: RunResults;
}

export interface SaveSetAnswer {
  fileName: string;
  paramCount: number;
  savedPaths: string[];
}

export interface MonteCarloForm {
  nSims: number;
  method: 'shuffle' | 'bootstrap';
  ruinDrawdown: number;
  seed: number | null;
}

export interface StrategyEngine {
  name: string;
  timeframe?: string;
  runs?: number;
}

export interface WalkForwardRequest {
  symbols: string[];
  timeframe: string;
  expert: string;
  setFile: string;
  from: string;
  to: string;
  isMonths: number;
  oosMonths: number;
  stepMonths: number;
  anchored: boolean;
  criterion: string;
  deposit: number;
  mode: string;
  strategy: string;
}

export interface WalkForwardStart {
  wfIds?: string[];
  wfId?: string;
}

export interface PeriodFigures {
  netProfit?: number;
  profitFactor?: number;
  maxDrawdown?: number;
  sharpe?: number;
  annualizedReturn?: number;
}

export interface Segment {
  index?: number;
  isFrom?: string;
  isTo?: string;
  oosFrom?: string;
  oosTo?: string;
  is?: PeriodFigures;
  oos?: PeriodFigures;
  chosenParams?: Record<string, unknown>;
  oosRunId?: number;
  error?: string | null;
}

export interface ParameterStability {
  name: string;
  mean?: number;
  stdDev?: number;
  cv?: number | null;
  values?: unknown[];
}

export interface WalkForwardStatus {
  wfId?: string;
  importedUtc?: string;
  status: string;
  progress?: number;
  message?: string;
  symbol?: string;
  summaryRunId?: number | null;
  plan?: Segment[];
  summary?: {
    segments?: Segment[];
    Equity?: EquitySample[];
    walkForwardEfficiency?: number;
    profitableOosShare?: number;
    Deposit?: number;
    parameterStability?: ParameterStability[];
  };
}

const seg = (id: number | string): string => encodeURIComponent(String(id));

/** The engine's backtest endpoints. */
@Injectable({ providedIn: 'root' })
export class BacktestApiService extends ApiServiceBase {
  engines(): Observable<StrategyEngine[]> {
    return this.getJson('/api/backtest/engines');
  }
  prewarm(body: Record<string, unknown>): Observable<unknown> {
    return this.postJson('/api/backtest/prewarm', body);
  }
  decisions(query: Record<string, unknown>): Observable<unknown> {
    return this.getJson('/api/backtest/decisions', queryParams(query));
  }
  importScan(folder: string | null | undefined): Observable<ImportResult> {
    return this.postJson('/api/backtest/import', { folder: textOrNull(folder) });
  }
  importFile(file: File): Observable<ImportResult> {
    const form = new FormData();
    form.append('file', file, file.name);
    let headers = new HttpHeaders({ Accept: 'application/json; charset=utf-8' });
    const token = this.session.current()?.access_token;
    if (token) headers = headers.set('Authorization', `Bearer ${token}`);
    return this.http.post<ImportResult>(this.apiUrl('/api/backtest/import/file'), form, { headers });
  }
  runs(query: {
    page?: number;
    pageSize?: number;
    sort?: string;
    desc?: boolean;
    [filter: string]: unknown;
  }): Observable<RunsPage> {
    return this.getJson('/api/backtest/runs', queryParams({ page: 1, pageSize: 50, ...query }));
  }
  run(id: number | string): Observable<FullRun> {
    return this.getJson(`/api/backtest/runs/${seg(id)}`);
  }
  runSetText(id: number | string): Observable<string> {
    return this.getText(`/api/backtest/runs/${seg(id)}/set`);
  }
  saveRunSet(id: number | string, fileName: string | null | undefined): Observable<SaveSetAnswer> {
    return this.postJson(`/api/backtest/runs/${seg(id)}/save-set`, { fileName: textOrNull(fileName) });
  }
  deleteRun(id: number | string): Observable<unknown> {
    return this.deleteJson(`/api/backtest/runs/${seg(id)}`);
  }
  monteCarlo(id: number | string, form: MonteCarloForm): Observable<MonteCarloResult> {
    return this.postJson(`/api/backtest/runs/${seg(id)}/montecarlo`, form);
  }
  startWalkForward(request: WalkForwardRequest): Observable<WalkForwardStart> {
    return this.postJson('/api/backtest/walkforward', request);
  }
  walkForwards(): Observable<WalkForwardStatus[]> {
    return this.getJson('/api/backtest/walkforward');
  }
  walkForward(wfId: string): Observable<WalkForwardStatus> {
    return this.getJson(`/api/backtest/walkforward/${seg(wfId)}`);
  }
}

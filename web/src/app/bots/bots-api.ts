import { Injectable } from '@angular/core';
import { Observable } from 'rxjs';
import { ApiServiceBase } from '../core/api-service-base';

/** A bot: one instrument on one timeframe. */
export interface Bot {
  Id: number;
  Symbol: { Name: string };
  Timeframe: string;
  RiskBuy: number;
  RiskSell: number;
  LotsByRisk: boolean;
  Retired: boolean;
  Adviser: {
    Id: number;
    Name: string;
    TerminalId?: number | null;
    Broker?: string | null;
    AccountNumber?: string | number | null;
  } | null;
}

/** The fields of a bot the edit dialog changes. */
export interface BotUpdate {
  Id: number;
  Timeframe: string;
  RiskBuy: number;
  RiskSell: number;
  LotsByRisk: boolean;
  Retired: boolean;
}

/** A bot's scheduling switches: the master switch and one per strategy. */
export interface StrategySettings {
  BotId: number;
  ScheduleEnabled: boolean;
  Default: boolean;
  Python: boolean;
  Graph: boolean;
  Global: boolean;
}

/** A trade plan read from a strategy run's answer; `Edge` is signed text. */
export interface BotOrder {
  Id: number;
  Symbol: string;
  Strategy: string;
  OrderType: string;
  Direction: string;
  Entry: number;
  SL: number;
  TP: number;
  Volume: number | null;
  RR: number;
  Edge: string;
  PWin: number;
  Reason: string;
  CreatedAt: string;
}

/** AI calls and turns of the current UTC day per symbol. */
export type SymbolStats = Record<string, { Calls: number; Turns: number }>;

const BASE = '/api/bots';

/** The engine's bots, their strategy runs and recommended orders. */
@Injectable({ providedIn: 'root' })
export class BotsService extends ApiServiceBase {
  bots(showRetired: boolean): Observable<Bot[]> {
    return this.getJson(BASE, { showRetired });
  }
  addBot(symbol: string, timeframe: string): Observable<Bot> {
    return this.postJson(`${BASE}/AddBot`, { Symbol: symbol, Timeframe: timeframe });
  }
  settings(botId: number): Observable<StrategySettings> {
    return this.getJson(`${BASE}/StrategySettings`, { botId });
  }
  saveSettings(record: StrategySettings): Observable<StrategySettings> {
    return this.putJson(`${BASE}/StrategySettings`, record);
  }
  /** Replies the run's id as text; the log arrives over the hub. */
  run(botId: number, symbol: string, strategy: string): Observable<string> {
    return this.postText(`${BASE}/RunAnalysis`, { BotId: botId, Symbol: symbol, Strategy: strategy });
  }
  stop(botId: number): Observable<string> {
    return this.postText(`${BASE}/StopAnalysis`, { BotId: botId });
  }
  logs(symbol: string, strategy: string): Observable<{ content: string }> {
    return this.getJson(`${BASE}/Logs`, { symbol, strategy });
  }
  orders(): Observable<BotOrder[]> {
    return this.getJson(`${BASE}/RecommendedOrders`);
  }
  extractOrders(): Observable<string> {
    return this.postText(`${BASE}/ExtractOrders`, null);
  }
  removeOrder(id: number): Observable<unknown> {
    return this.deleteJson(`${BASE}/RemoveRecommendedOrder/${id}`);
  }
  stats(): Observable<SymbolStats> {
    return this.getJson(`${BASE}/SymbolStatsToday`);
  }
  updateBot(update: BotUpdate): Observable<Bot> {
    return this.putJson(`${BASE}/UpdateBot`, update);
  }
  /** The number of log buffers cleared. */
  clearLogs(): Observable<number> {
    return this.postJson(`${BASE}/ClearAllLogs`, null);
  }
  /** The number of orders removed. */
  clearOrders(): Observable<number> {
    return this.deleteJson(`${BASE}/ClearRecommendedOrders`);
  }
  /** Drops the AI memory of one bot, or of all without an id; the number of sessions dropped. */
  resetSessions(botId?: number): Observable<number> {
    const query = botId === undefined ? '' : `?botId=${botId}`;
    return this.postJson(`${BASE}/ResetSessions${query}`, null);
  }
}

/** What the terminal made of a batch of alert lines. */
export interface AlertLinesAnswer {
  created: number;
  failures: number;
}

/** Alert lines on the trading terminal's chart at the selected orders' entries. */
@Injectable({ providedIn: 'root' })
export class AlertLinesService extends ApiServiceBase {
  create(lines: { Symbol: string; Price: number; Direction: string }[]): Observable<AlertLinesAnswer> {
    return this.postJson(`${BASE}/CreateAlertLines`, lines);
  }
}

import { Injectable } from '@angular/core';
import { Observable } from 'rxjs';
import { ApiServiceBase } from '../core/api-service-base';

const BASE = '/api/crypto';

/** The options a scan runs with; the engine names their defaults and bounds. */
export interface MarketScanOptions {
  UniverseSize: number;
  TrendingSlots: number;
  AiMaxCoins: number;
  AiMinScore: number;
  TelegramMinScore: number;
}

/** One scanned coin. Fractions are fractions (0.05 is 5 %); a null is "not known". */
export interface MarketScanRow {
  symbol: string;
  pair?: string;
  held: boolean;
  phase: 'A' | 'B' | 'C' | null;
  score: number;
  price: string | null;
  change24h: number | null;
  change7d: number | null;
  volRatio: number | null;
  squeezePct: number | null;
  oiChange24h?: number | null;
  oiVol?: number | null;
  funding: number | null;
  bookImbalance: number | null;
  trending: boolean;
  signals: string[];
  aiComment: string;
  perpVenue?: string | null;
  errors?: string[];
}

/** The engine's market scan: the last result, or the one under way with its progress. */
export interface MarketScan {
  Source: string;
  Status: 'idle' | 'running' | 'done' | 'error' | string;
  Running: boolean;
  StartedAt?: string | null;
  FinishedAt: string | null;
  Message: string;
  MessageCode?: string;
  MessageParams?: Record<string, string | number | boolean>;
  Progress?: { Done: number; Total: number };
  Defaults: MarketScanOptions;
  UniverseSizeMin: number;
  UniverseSizeMax: number;
  AiMaxCoinsMax: number;
  AiBackground: string;
  AiModel: string;
  /** Why the AI model gave no reading, when one is configured and failed. */
  AiError?: string;
  Rows: MarketScanRow[];
  /** Set when no exchange is configured: why the scan cannot run. */
  Offline?: { Message: string; Code: string } | null;
}

export interface RunMarketScanReply {
  Queued: boolean;
  Running: boolean;
  Message: string;
}

export interface MarketScanComment {
  Base: string;
  Comment: string;
}

/** The "In the Game" market scan of the engine. */
@Injectable({ providedIn: 'root' })
export class MarketScanService extends ApiServiceBase {
  scan(source: string): Observable<MarketScan> {
    return this.getJson(`${BASE}/MarketScan`, { source });
  }
  run(source: string, options: MarketScanOptions): Observable<RunMarketScanReply> {
    return this.postJson(`${BASE}/RunMarketScan?source=${encodeURIComponent(source)}`, options);
  }
  comments(): Observable<MarketScanComment[]> {
    return this.getJson(`${BASE}/MarketScanComments`);
  }
}

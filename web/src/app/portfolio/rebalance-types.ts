/** The rebalancing plan and the strategy verdicts as the engine answers them. */
import { RebalanceSettings } from './portfolio-types';

/** A sentence of the plan with its code, so it can be shown in the user's language. */
export interface PlanNote {
  Code: string;
  Text: string;
  Params: Record<string, string>;
}

export interface MarketContext {
  FearGreedAvg: number | null;
  FearGreedAsOf: string;
  FearGreedSource: string;
  AltSeasonAvg: number | null;
  AltSeasonAsOf: string;
  AltSeasonSource: string;
  Season: 'Alt' | 'BTC' | 'Neutral' | null;
  StableCurrentPct: number;
  StablePlannedPct: number;
  /** None when fear and greed is unavailable. */
  StableTargetPct: number | null;
  ReserveBand: number;
  GoldStableWeight: number;
  GoldStableWeightMode: 'Auto' | 'Manual';
}

export interface PlanRow {
  Asset: string;
  Tier: string;
  /** Money as decimal text. */
  CurrentValue: string;
  HoldPercent: number;
  TargetValue: string;
  TargetPercent: number;
  SuggestedTargetPercent: number | null;
  /** Signed dollars to buy (+) or sell (−), decimal text. */
  Amount: string;
  EstUnits: string | null;
  Recommend: string;
  Advisory: string;
  Positions: number;
  PositionsKnown: number;
  IsReserve: boolean;
}

export interface PlanHedge {
  Asset: string;
  Action: 'Open' | 'Increase' | 'Hold' | 'Reduce' | 'Close' | 'Check';
  Recommend: string;
}

export interface RebalancePlan {
  TotalValue: string;
  RiskSleeveValue: string;
  Summary: string;
  SummaryNote?: PlanNote;
  Warnings: string[];
  WarningNotes?: PlanNote[];
  Settings: RebalanceSettings;
  MarketContext: MarketContext;
  Rows: PlanRow[];
  Hedge: PlanHedge | null;
}

export interface StrategyVerdict {
  MetaSymbol: string;
  Strategy: 'default' | 'python';
  Timeframe: string;
  Status: string;
  Direction: 'long' | 'short' | 'standdown' | null;
  Edge: number | null;
  Symbol: string;
  OrdersCount: number;
  Entry: string | null;
  SL: string | null;
  TP: string | null;
  Summary: string;
  UpdatedAt: string;
}

/** What saving suggested targets and queueing the strategies answer. */
export interface RebalanceReply {
  Message?: string;
  Code?: string;
  Params?: Record<string, string>;
  Queued?: boolean;
}

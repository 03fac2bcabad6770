/** The engine's answers of the portfolio area. Amounts, volumes and prices are exact decimal text. */

/** 0 kept by hand, 1 synchronised from an exchange, 2 a cold-wallet address. */
export enum CoinType {
  DBRecord = 0,
  KucoinRecord = 1,
  ColdWallet = 2,
}

export interface PortfolioCoin {
  Id: number;
  Type: CoinType;
  SymbolId: number;
  SymbolName: string;
  SymbolNetworkType: number;
  MetaSymbolId: number;
  MetaSymbolName: string;
  MetaSymbolC1: string;
  MetaSymbolTyp: number;
  MetaSymbolBaseScoreSymbol: string | null;
  MetaSymbolAlterScoreSymbol: string | null;
  AccountId: number;
  AccountDescription: string;
  CurrentVolume: string | null;
  CurrentPrice: string | null;
  /** "own" when typed with the coin, "rates" from the rates table, "" when none is known. */
  PriceSource: string;
  /** When the rate was written, for rates prices. */
  PriceTime: string;
  CurrentValue: string | null;
  CurrentPercent: number | null;
  TargetPercent: string | null;
  WalletAddress: string;
  Retired: boolean;
  LastSync: string;
  /** Merged in from the price differences. */
  PriceDifference?: number | null;
  TotalValueDifference?: string | null;
  Score?: number | null;
  ZScoreAlter?: number | null;
}

export interface PriceDifference {
  Id: number;
  PriceDifference: number;
  TotalValueDifference: string | null;
  Score: number | null;
  ZScoreAlter: number | null;
}

export interface PriceDifferences {
  IntervalDays: number;
  Data: PriceDifference[];
}

export interface RebalanceSettings {
  FgMin: number;
  FgMax: number;
  FgSmoothDays: number;
  ReserveBand: number;
  BtcSeasonBelow: number;
  AltSeasonAbove: number;
  SeasonBuffer: number;
  LargeCapRankMax: number;
  RotationShare: number;
  RotationStableSplit: number;
  OutperformDays: number;
  BestAltsCount: number;
  GoldStableWeightAuto: boolean;
  GoldStableWeight: number;
  MinOrderUsd: number;
}

/** A new coin for the generic insert of portfolio records. */
export interface NewCoin {
  Type: CoinType;
  SymbolId: number;
  AccountId: number;
  CurrentVolume: string;
  CurrentPrice?: string;
  TargetPercent?: string;
  WalletAddress?: string;
}

/** Amounts arrive from the engine as decimal text. */
export type Amount = string | number | null;

/** One closed trade (a position with its open and close). */
export interface ClosedPosition {
  PositionId: string;
  Ticket?: string;
  AccountId?: number;
  Account: string;
  Broker: string;
  Symbol: string;
  Type: number;
  Lots: Amount;
  OpenTime: string;
  OpenPrice: Amount;
  StopLoss?: Amount;
  TakeProfit?: Amount;
  CloseTime: string;
  ClosePrice: Amount;
  Profit: Amount;
  Commission: Amount;
  Swap: Amount;
  Fee: Amount;
  CloseReason: string;
  Magic: string;
  Comment: string;
}

/** One row of the terminal's deal ledger. */
export interface Deal {
  Time: string;
  DealId: string;
  AccountId?: number;
  Account: string;
  Broker: string;
  Symbol: string;
  Type: number;
  Entry: number | null;
  Lots: Amount;
  Price: Amount;
  Profit: Amount;
  Commission: Amount;
  Swap: Amount;
  Fee: Amount;
  Reason: string;
  PositionId: string;
  OrderId: string;
  Magic: string;
  Comment: string;
  Balance?: Amount;
}

/** What one imported file added. */
/** A row the import left out: the English reason, and its code and values for the user's language. */
export interface ImportProblem {
  Line: number;
  Reason: string;
  Code?: string;
  Params?: Record<string, string | number>;
}

export interface ImportResult {
  DealsAdded: number;
  DealsDuplicate: number;
  PositionsAdded: number;
  PositionsDuplicate: number;
  OpenPositions: number;
  RowsSkipped: number;
  Problems: ImportProblem[];
}

export interface SymbolStatistic {
  Symbol: string;
  MetaSymbol: string;
  Profit: string;
  Trades: number;
}

export interface SymbolStatistics {
  DaysBack: number;
  From: string;
  Symbols: SymbolStatistic[];
}

/** The analytics screens' hub frames and what they carry. Money arrives as decimal text. */
import { tk } from '../core/i18n/translate';

/** Hub message types of the performance and capital series. */
export const HubType = {
  Performance: 7,
  Point: 8,
  End: 9,
  Capital: 10,
} as const;

/** Keys the screens put on their requests; the engine's answer carries the same one. */
export const PERFORMANCE_KEY = 'performance';
export const CAPITAL_KEY = 'capital';
export const SIMULATION_KEY = 'capital-simulation';

/** One day of the monthly performance series. */
export interface PerformancePoint {
  X: number;
  TradingChange: string;
  TradingValue: string;
  CryptoChange: string;
  CryptoValue: string;
  CheckingChange: string;
}

/** One day of the capital series: all accounts' balances in USD at the end of the day. */
export interface CapitalPoint {
  Date: string;
  Balance: string;
}

/** The capital request's body: every wallet, the year's range in the engine's date format. */
export interface CapitalRequest {
  WalletId: number;
  from: string;
  to: string;
}

/** One entry of the "POSITIONS" property the investments screen reads. */
export interface InvestmentPosition {
  Role?: number;
  Value?: number | string;
  Symbol?: string;
  Name?: string;
}

/** Sentences the engine ends a refused series with; the screens show them translated. */
export const SERIES_REFUSALS = [
  tk('No vault is open.'),
  tk('The account history could not be read.'),
] as const;

import type { ExchangeRow } from './exchange-api';
import { isBuyRow, rowNumber } from './exchange-rows';

/**
 * ReducePosition's parameters: one of `parts` of the position. Its size is the row's signed
 * contracts as the exchange gave them, else its lots signed by side.
 */
export function reduceParams(row: ExchangeRow, parts: number): Record<string, string> {
  const lots = Math.abs(rowNumber(row.Lots));
  const quantity =
    rowNumber(row.Value) !== 0 ? String(row.Value).trim() : String(isBuyRow(row) ? lots : -lots);
  return {
    symbol: row.Symbol ?? '',
    currentQuantity: quantity,
    isCrossMargin: String(row.IsCrossMargin ?? true),
    leverage: String(rowNumber(row.Leverage) || 1),
    parts: String(parts),
  };
}

/** ReduceSpotPosition's parameters to sell the whole holding of the row's asset. */
export function spotCloseParams(row: ExchangeRow): Record<string, string> {
  return {
    asset: (row.Symbol ?? '').split('-')[0],
    currentQuantity: Math.abs(rowNumber(row.Lots)).toFixed(12),
    parts: '1',
  };
}

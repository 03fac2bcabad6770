import { tk } from '../core/i18n/translate';
import { FloatWithdrawEstimate, WithdrawRequest } from './float-types';

/** How long the withdrawal estimate waits after the last change before it asks the engine. */
export const ESTIMATE_DEBOUNCE_MS = 400;

/** The coins whose withdrawal burns TRX, so the page estimates it first. */
export function estimatesFee(coin: string): boolean {
  return coin === 'TRX' || coin === 'USDT-TRC20';
}

/** The withdrawal the card describes: the whole balance at 100 % (Amount null), else the slice. */
export function withdrawRequest(
  asset: string,
  pct: number,
  slice: number,
  allowlistId: number,
): WithdrawRequest {
  return { Asset: asset, Amount: pct >= 100 ? null : slice, AllowlistId: allowlistId };
}

/** The estimate request of the current choice, or null when none is wanted (not Tron, no destination). */
export function estimateRequest(
  asset: string,
  pct: number,
  slice: number,
  allowlistId: number | null,
): WithdrawRequest | null {
  if (!estimatesFee(asset) || allowlistId === null) return null;
  return withdrawRequest(asset, pct, slice, allowlistId);
}

/** The engine's estimate warnings, translated when the page knows them. */
export const ESTIMATE_WARNINGS = [tk("The float's TRX does not cover this withdrawal and its network fee.")];

/** Whether the estimate names an activation burn worth showing. */
export function activates(estimate: FloatWithdrawEstimate): boolean {
  return estimate.ActivationTrx > 0;
}

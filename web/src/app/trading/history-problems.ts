/** The history import's skipped rows in the user's language. */
import { codedReason, onLine, type ProductWords } from '../core/i18n/coded-reasons';
import { tk, type Params } from '../core/i18n/translate';
import type { ImportProblem } from './trading-types';

/**
 * The engine's codes for a history row it leaves out and the English sentences they are
 * translated by; the placeholders are the engine's parameter names. Column titles and values are
 * quoted from the file as it writes them.
 */
export const HISTORY_SKIP_REASONS: Readonly<Record<string, string>> = {
  'trading.history.skip.columns': tk('{section}: the row has {count} columns, {expected} expected'),
  'trading.history.skip.csv_deal_type': tk('Type: "{value}" is not a deal type'),
  'trading.history.skip.csv_entry': tk('Entry: "{value}" is not a deal entry'),
  'trading.history.skip.csv_number': tk('{column}: "{value}" is not a number'),
  'trading.history.skip.csv_side': tk('Type: "{value}" is neither buy nor sell'),
  'trading.history.skip.csv_time': tk('{column}: "{value}" is not a date and time'),
  'trading.history.skip.deal_type': tk('{section}: the deal type "{value}" is not known'),
  'trading.history.skip.direction': tk('{section}: the direction "{value}" is not known'),
  'trading.history.skip.no_deal_id': tk('DealId is empty'),
  'trading.history.skip.no_position_id': tk('PositionId is empty'),
  'trading.history.skip.number': tk('{section}: "{value}" is not a number'),
  'trading.history.skip.side': tk('{section}: the type "{value}" is neither buy nor sell'),
  'trading.history.skip.time': tk('{section}: the time "{value}" is not a date and time'),
  'trading.history.skip.volume': tk('{section}: the volume "{value}" is not a number'),
};

/** The report's sections are named by the engine in English, not by the file. */
const SECTIONS: ProductWords = {
  section: {
    Deals: tk('Deals'),
    'Open positions': tk('Open positions'),
    Orders: tk('Orders'),
    Positions: tk('Positions'),
  },
};

/** "Line 12: …" for one skipped row: translated where the screen knows its code, else the engine's English. */
export function historyProblemText(
  problem: ImportProblem,
  t: (key: string, params?: Params) => string,
): string {
  return onLine(problem.Line, codedReason(problem, HISTORY_SKIP_REASONS, t, SECTIONS) ?? problem.Reason, t);
}

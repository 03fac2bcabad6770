/** The deals history's export rows: the columns of the CSV and spreadsheet files and their names. */
import { unitsToText } from '../spending/spending-money';
import {
  amountNumber,
  dealEntryName,
  dealTypeName,
  formatDuration,
  netUnits,
  PERIODS,
  PeriodKey,
  positionSeconds,
} from './trading-rules';
import type { Amount, ClosedPosition, Deal } from './trading-types';

function two(n: number): string {
  return String(n).padStart(2, '0');
}

export const POSITION_COLUMNS = [
  'PositionId',
  'Account',
  'Broker',
  'Symbol',
  'Type',
  'Lots',
  'OpenTime',
  'OpenPrice',
  'CloseTime',
  'ClosePrice',
  'Duration',
  'Profit',
  'Commission',
  'Swap',
  'Fee',
  'NetProfit',
  'CloseReason',
  'Magic',
  'Comment',
] as const;
export const DEAL_COLUMNS = [
  'Time',
  'DealId',
  'Account',
  'Broker',
  'Symbol',
  'Type',
  'Entry',
  'Lots',
  'Price',
  'Profit',
  'Commission',
  'Swap',
  'Fee',
  'Reason',
  'PositionId',
  'OrderId',
  'Magic',
  'Comment',
] as const;

export type Cell = string | number;

function amountCell(v: Amount | undefined): Cell {
  return v === null || v === undefined || v === '' ? '' : amountNumber(v);
}

export function positionCells(p: ClosedPosition): Cell[] {
  return [
    p.PositionId,
    p.Account,
    p.Broker,
    p.Symbol,
    dealTypeName(Number(p.Type)),
    amountCell(p.Lots),
    p.OpenTime,
    amountCell(p.OpenPrice),
    p.CloseTime,
    amountCell(p.ClosePrice),
    formatDuration(positionSeconds(p)),
    amountCell(p.Profit),
    amountCell(p.Commission),
    amountCell(p.Swap),
    amountCell(p.Fee),
    Number(unitsToText(netUnits(p), 4)),
    p.CloseReason,
    p.Magic,
    p.Comment,
  ];
}

export function dealCells(d: Deal): Cell[] {
  return [
    d.Time,
    d.DealId,
    d.Account,
    d.Broker,
    d.Symbol,
    dealTypeName(Number(d.Type)),
    dealEntryName(d.Entry),
    amountCell(d.Lots),
    amountCell(d.Price),
    amountCell(d.Profit),
    amountCell(d.Commission),
    amountCell(d.Swap),
    amountCell(d.Fee),
    d.Reason,
    d.PositionId,
    d.OrderId,
    d.Magic,
    d.Comment,
  ];
}

function csvCell(c: Cell): string {
  return typeof c === 'number' ? String(c) : `"${c.replace(/"/g, '""')}"`;
}

/** CSV with quoted texts and CRLF line ends; the header row is quoted as well. */
export function toCsv(header: readonly string[], rows: readonly Cell[][]): string {
  return [header, ...rows].map((r) => r.map(csvCell).join(',')).join('\r\n') + '\r\n';
}

export function exportName(
  view: 'Positions' | 'Deals',
  period: PeriodKey,
  now: Date,
  ext: 'csv' | 'xlsx',
): string {
  const file = PERIODS.find((p) => p.key === period)?.file ?? period;
  const date = `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
  return `${view}_History_${file}_${date}.${ext}`;
}

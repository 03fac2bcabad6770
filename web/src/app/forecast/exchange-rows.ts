import { tk } from '../core/i18n/translate';
import type { PriceLine } from './chart-tools';
import type { ExchangeRow } from './exchange-api';

export type Market = 'spot' | 'futures';

const LABELS: Readonly<Record<string, string>> = {
  BUY: tk('Buy'),
  SELL: tk('Sell'),
  BUY_LIMIT: tk('Buy Limit'),
  SELL_LIMIT: tk('Sell Limit'),
  BUY_STOP: tk('Buy Stop'),
  SELL_STOP: tk('Sell Stop'),
  BUY_STOP_LIMIT: tk('Buy Stop Limit'),
  SELL_STOP_LIMIT: tk('Sell Stop Limit'),
};

/** A filled position ("BUY"/"SELL"); anything else is a working order. */
export function isPositionRow(row: ExchangeRow): boolean {
  return /^(buy|sell)$/i.test(row.OrderType ?? '');
}

export function isBuyRow(row: ExchangeRow): boolean {
  const type = row.OrderType ?? '';
  if (/^buy/i.test(type)) return true;
  if (/^sell/i.test(type)) return false;
  return Number(row.Type ?? 0) === 0;
}

export function isStopType(orderType: string | undefined): boolean {
  return /(_STOP|_STOP_LIMIT)$/i.test(orderType ?? '');
}

/** "Buy Limit" for BUY_LIMIT; an unknown type as it is. */
export function orderTypeLabel(orderType: string | undefined): string {
  const type = orderType ?? '';
  return LABELS[type.toUpperCase()] ?? type;
}

/** A figure of an exchange row (decimal text) for drawing; 0 when missing. */
export function rowNumber(value: string | number | undefined | null): number {
  const n = Number(value ?? 0);
  return Number.isFinite(n) ? n : 0;
}

/** The action id of a row's edit button: its market and place in the list. */
export function rowActionId(market: Market, index: number): string {
  return `${market}:${index}`;
}

export function parseRowAction(id: string): { market: Market; index: number } | null {
  const m = /^(spot|futures):(\d+)$/.exec(id);
  return m ? { market: m[1] as Market, index: Number(m[2]) } : null;
}

/**
 * The price lines of one market's rows: each row with a positive open price at that price, and a
 * stop order's limit as a second dotted line. `texts` gives the translated market name, the "Edit
 * order" action title, the limit line's title and the order type labels' translation.
 */
export function rowLines(
  rows: readonly ExchangeRow[],
  market: Market,
  texts: {
    market: string;
    edit: string;
    limit: (price: string) => string;
    label?: (english: string) => string;
  },
): PriceLine[] {
  const lines: PriceLine[] = [];
  rows.forEach((row, i) => {
    const open = rowNumber(row.Openprice);
    if (open <= 0) return;
    const position = isPositionRow(row);
    const editable = position || !!row.Comment;
    lines.push({
      price: open,
      color: isBuyRow(row) ? '#22c55e' : '#ef4444',
      title: [texts.market, (texts.label ?? String)(orderTypeLabel(row.OrderType)), row.Lots ?? '']
        .filter((s) => s !== '')
        .join(' '),
      lineStyle: position ? 'solid' : 'dashed',
      lineWidth: position ? 2 : 1,
      ...(editable ? { actionId: rowActionId(market, i), actionTitle: texts.edit } : {}),
    });
    const limit = rowNumber(row.StopLimitPrice);
    if (isStopType(row.OrderType) && limit > 0 && limit !== open)
      lines.push({
        price: limit,
        color: isBuyRow(row) ? '#22c55e' : '#ef4444',
        title: `${texts.market} ${texts.limit(String(row.StopLimitPrice))}`,
        lineStyle: 'dotted',
        lineWidth: 1,
      });
  });
  return lines;
}

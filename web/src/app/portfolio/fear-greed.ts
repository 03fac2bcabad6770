/** The fear-and-greed gauge: the label and colour of an index value. */
import { tk } from '../core/i18n/translate';

export interface FearGreedBand {
  label: string;
  color: string;
}

const BANDS: readonly (FearGreedBand & { from: number })[] = [
  { from: 80, label: tk('Extreme Greed'), color: '#27ae60' },
  { from: 60, label: tk('Greed'), color: '#2ecc71' },
  { from: 40, label: tk('Neutral'), color: '#f1c40f' },
  { from: 20, label: tk('Fear'), color: '#e67e22' },
  { from: -Infinity, label: tk('Extreme Fear'), color: '#e74c3c' },
];

/** The band an index value falls in. */
export function fearGreedBand(value: number): FearGreedBand {
  const band = BANDS.find((b) => value >= b.from)!;
  return { label: band.label, color: band.color };
}

/** What the engine answers for the market indices. */
export interface MarketIndices {
  FearGreedIndex: number | null;
  FearGreedAsOf: string;
  FearGreedSource: string;
  AltSeasonIndex: number | null;
  AltSeasonAsOf: string;
}

import { tk } from '../core/i18n/translate';
import { CapitalPoint } from './analytics';

/** The shares of capital a simulation may hold in the other currency, in percent. */
export const SIMULATION_SHARES = [5, 10, 15, 20, 25, 40, 50, 75] as const;
export const DEFAULT_SIMULATION_SHARE = 25;

/** A symbol that supplies a currency's rate. */
export interface CurrencySymbol {
  Id: number;
  Name: string;
  MetaSymbol: string;
  QuotesUsd: boolean;
  Inverted: boolean;
}

/** A refusal: the English key and its placeholders. */
export interface SimulationProblem {
  key: string;
  params?: Record<string, string>;
}

/** The symbol list's label: its name, with the metasymbol in parentheses when different. */
export function symbolLabel(s: CurrencySymbol): string {
  return s.MetaSymbol && s.MetaSymbol !== s.Name ? `${s.Name} (${s.MetaSymbol})` : s.Name;
}

/** The symbol picked first: the first one quoting USD. */
export function preselectedSymbol(symbols: readonly CurrencySymbol[]): CurrencySymbol | null {
  return symbols.find((s) => s.QuotesUsd) ?? null;
}

/** Why a simulation cannot run with these inputs, or null when it can. */
export function simulationProblem(
  currency: string | null,
  symbol: CurrencySymbol | null,
): SimulationProblem | null {
  if (!currency) return { key: tk('Select a currency to simulate') };
  if (currency.toUpperCase() === 'USD')
    return {
      key: tk('Capital is already measured in USD — simulating USD savings would draw two identical lines'),
    };
  if (!symbol) return { key: tk('Select the symbol that supplies {currency} rates'), params: { currency } };
  if (!symbol.QuotesUsd)
    return {
      key: tk(
        '{symbol} quotes {metaSymbol}, not {currency} against USD — capital is measured in USD, so pick a symbol paired with USD.',
      ),
      params: { symbol: symbol.Name, metaSymbol: symbol.MetaSymbol, currency },
    };
  return null;
}

/** A daily bar of the rate history: its UTC day ("yyyy-MM-dd") and its close. */
export interface RateBar {
  day: string;
  close: number;
}

/** A day's "yyyy-MM-dd" in UTC. */
export function utcDay(time: string | number | Date): string {
  return new Date(time).toISOString().slice(0, 10);
}

/** The bars whose UTC day lies within the year. */
export function barsOfYear(bars: readonly RateBar[], year: number): RateBar[] {
  return bars.filter((b) => b.day.startsWith(`${year}-`));
}

/** Rounds half away from zero to cents. */
function cents(value: number): number {
  const r = Math.round(Math.abs(value) * 100 + 1e-7) / 100;
  return value < 0 ? -r : r;
}

/** A capital point with the balance it would have had. */
export interface SimulatedPoint {
  Date: string;
  Balance: number;
  Simulated: number;
}

/**
 * What each balance would have been with `sharePercent` of it held in the other currency since
 * the first rate: balance × (1 − p + p × rate ÷ r0), in cents. The rate of a day is the last bar on
 * or before it (the first rate before any bar); an inverted symbol's rate is 1 ÷ close.
 */
export function simulateCapital(
  points: readonly CapitalPoint[],
  bars: readonly RateBar[],
  sharePercent: number,
  inverted: boolean,
): SimulatedPoint[] {
  const rates = bars
    .filter((b) => b.close > 0)
    .map((b) => ({ day: b.day, rate: inverted ? 1 / b.close : b.close }))
    .sort((a, b) => (a.day < b.day ? -1 : a.day > b.day ? 1 : 0));
  if (rates.length === 0) return [];
  const r0 = rates[0].rate;
  const p = sharePercent / 100;
  const ordered = [...points].sort((a, b) => (a.Date < b.Date ? -1 : a.Date > b.Date ? 1 : 0));
  const out: SimulatedPoint[] = [];
  let at = -1;
  for (const point of ordered) {
    const day = point.Date.slice(0, 10);
    while (at + 1 < rates.length && rates[at + 1].day <= day) at++;
    const rate = at < 0 ? r0 : rates[at].rate;
    const balance = Number(point.Balance);
    out.push({ Date: point.Date, Balance: balance, Simulated: cents(balance * (1 - p + (p * rate) / r0)) });
  }
  return out;
}

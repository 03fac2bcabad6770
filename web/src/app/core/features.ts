/** Screen ids, as used by routes and menu items. */
export enum ScreenId {
  Dashboard = 100,
  Crypto = 101,
  Bots = 102,
  Logs = 103,
  Instruments = 104,
  Performance = 105,
  Capital = 106,
  Portfolio = 107,
  PortfolioChart = 108,
  Wallets = 109,
  Metasymbols = 110,
  Events = 111,
  Alerts = 112,
  Forecast = 113,
  Jobs = 114,
  Deals = 115,
  Rates = 116,
  Logins = 117,
  Settings = 118,
  Documentation = 119,
  Calendar = 121,
  Backtests = 122,
  Transactions = 123,
  Budgets = 124,
  Recurring = 125,
  Import = 126,
  SpendingReports = 127,
}

// Spending screens the engine's list does not know yet; the build alone decides them.
const BUILD_DECIDES: ReadonlySet<number> = new Set([
  ScreenId.Budgets,
  ScreenId.Recurring,
  ScreenId.Import,
  ScreenId.SpendingReports,
]);

export interface ScreenSet {
  production: boolean;
  buildList: readonly number[];
  /** The engine's list intersected with the build list; null until it arrives. */
  offered: ReadonlySet<number> | null;
}

export function isScreenEnabled(id: number, set: ScreenSet): boolean {
  const inBuild = set.buildList.includes(id);
  if (BUILD_DECIDES.has(id) && inBuild) return true;
  if (!set.production) return true;
  if (set.offered === null) return inBuild;
  return set.offered.has(id);
}

export function offeredFrom(reply: unknown, buildList: readonly number[]): Set<number> {
  const ids = Array.isArray(reply) ? reply.map(Number) : [];
  return new Set(ids.filter((id) => buildList.includes(id)));
}

/** Engine entity kinds of the generic object and property endpoints. */
export enum EntityType {
  Undefined = 0,
  Account = 1,
  Settings = 2,
  Adviser = 3,
  MetaSymbol = 4,
  Symbol = 5,
  Terminal = 6,
  Deals = 7,
  Jobs = 8,
  ExpertCluster = 9,
  Wallet = 10,
  AccountState = 11,
  Rates = 12,
  Country = 13,
  Currency = 14,
  NewsEvent = 15,
  Person = 16,
  Site = 17,
  Position = 18,
  Indicators = 19,
  TrendLine = 20,
  TestSet = 21,
  Backtest = 22,
  TradingParameters = 23,
  Alerts = 24,
  Bots = 25,
  Portfolio = 26,
  Events = 27,
  EventType = 28,
}

/** The number of an entity name ("Wallet" → 10); 0 for names the engine does not number. */
export function entityTypeOf(name: string | null | undefined): EntityType {
  if (!name) return EntityType.Undefined;
  const found = (EntityType as unknown as Record<string, unknown>)[name];
  return typeof found === 'number' ? (found as EntityType) : EntityType.Undefined;
}

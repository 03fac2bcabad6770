import type { Bot, BotOrder, StrategySettings, SymbolStats } from './bots-api';
import { SLOTS, SlotKey, SlotStatus, edgeValue, isShort } from './bots-logic';

/** The figures of the KPI cards over the loaded bots, orders and statistics. */
export interface FleetKpis {
  active: number;
  retired: number;
  armedBots: number;
  armedStrategies: number;
  armedPercent: number;
  running: number;
  ok: number;
  failed: number;
  orders: number;
  longs: number;
  shorts: number;
  longPercent: number;
  symbols: number;
  best: { symbol: string; edge: number } | null;
  largestEdge: number;
  calls: number;
  turns: number;
  okPercent: number;
}

const percent = (part: number, whole: number): number => (whole > 0 ? Math.round((part / whole) * 100) : 0);

export function fleetKpis(
  bots: readonly Bot[],
  settings: Readonly<Record<number, StrategySettings | undefined>>,
  status: (bot: Bot, slot: SlotKey) => SlotStatus,
  orders: readonly BotOrder[],
  stats: SymbolStats,
): FleetKpis {
  const active = bots.filter((b) => !b.Retired);
  let armedBots = 0;
  let armedStrategies = 0;
  let running = 0;
  let ok = 0;
  let failed = 0;
  for (const bot of active) {
    const record = settings[bot.Id];
    const armed = record?.ScheduleEnabled ? SLOTS.filter((s) => record[s.flag]).length : 0;
    if (armed > 0) armedBots++;
    armedStrategies += armed;
    for (const slot of SLOTS) {
      const state = status(bot, slot.key);
      if (state === 'running') running++;
      else if (state === 'ok') ok++;
      else if (state === 'error') failed++;
    }
  }

  let longs = 0;
  let best: FleetKpis['best'] = null;
  let largestEdge = 0;
  for (const order of orders) {
    if (!isShort(order)) longs++;
    const edge = edgeValue(order.Edge);
    if (edge === null) continue;
    largestEdge = Math.max(largestEdge, Math.abs(edge));
    if (edge > 0 && (!best || edge > best.edge)) best = { symbol: order.Symbol, edge };
  }

  let calls = 0;
  let turns = 0;
  for (const day of Object.values(stats)) {
    calls += day?.Calls ?? 0;
    turns += day?.Turns ?? 0;
  }

  return {
    active: active.length,
    retired: bots.length - active.length,
    armedBots,
    armedStrategies,
    armedPercent: percent(armedBots, active.length),
    running,
    ok,
    failed,
    orders: orders.length,
    longs,
    shorts: orders.length - longs,
    longPercent: percent(longs, orders.length),
    symbols: new Set(orders.map((o) => o.Symbol.toUpperCase())).size,
    best,
    largestEdge,
    calls,
    turns,
    okPercent: percent(ok, ok + failed),
  };
}

import { ScreenId } from '../core/features';
import { tk } from '../core/i18n/translate';

/** One entry of the sidebar menu. */
export interface NavEntry {
  kind: 'section' | 'item' | 'group';
  label: string;
  url?: string;
  icon?: string;
  featureId?: number;
  children?: NavEntry[];
}

const item = (label: string, url: string, icon: string, featureId?: number): NavEntry => ({
  kind: 'item',
  label,
  url,
  icon,
  featureId,
});
const section = (label: string): NavEntry => ({ kind: 'section', label });
const group = (label: string, url: string, icon: string, children: NavEntry[]): NavEntry => ({
  kind: 'group',
  label,
  url,
  icon,
  children,
});

/** The whole menu, before filtering. Labels are translation keys; no two screens share an icon. */
export const NAV_ITEMS: readonly NavEntry[] = [
  section(tk('Wallets')),
  item(tk('Wallets'), '/config/wallets', 'cil-wallet', ScreenId.Wallets),
  group(tk('Spending'), '/spending', 'cil-money', [
    item(tk('Transactions'), '/spending/transactions', 'cil-swap-horizontal', ScreenId.Transactions),
    item(tk('Budgets'), '/spending/budgets', 'cil-calculator', ScreenId.Budgets),
    item(tk('Mandatory expenses'), '/spending/recurring', 'cil-loop-circular', ScreenId.Recurring),
    item(tk('Import'), '/spending/import', 'cil-cloud-upload', ScreenId.Import),
  ]),
  section(tk('Crypto Plus')),
  group(tk('Exchanges'), '/crypto', 'cib-bitcoin', [
    item(tk('Portfolio'), '/stat/portfolio', 'cil-briefcase', ScreenId.Portfolio),
    item(tk('Spot'), '/crypto/spot', 'cil-cash', ScreenId.Crypto),
    item(tk('Futures'), '/crypto/futures', 'cil-graph', ScreenId.Crypto),
  ]),
  item(tk('Float wallet'), '/crypto/float', 'cil-lock-locked', ScreenId.Crypto),
  section(tk('Trading Pro')),
  item(tk('Bots'), '/config/bots', 'cil-applications-settings', ScreenId.Bots),
  item(tk('Dashboard'), '/dashboard', 'cil-speedometer', ScreenId.Dashboard),
  item(tk('Forecast'), '/forecast', 'cil-chart-line', ScreenId.Forecast),
  item(tk('Backtests'), '/backtests', 'cil-history', ScreenId.Backtests),
  item(tk('Instruments'), '/stat/symbols', 'cil-chart', ScreenId.Instruments),
  item(tk('Deals'), '/config/deals', 'cil-list', ScreenId.Deals),
  section(tk('Analytics')),
  item(tk('Performance'), '/stat/performance', 'cil-bar-chart', ScreenId.Performance),
  item(tk('Capital'), '/stat/capital', 'cil-chart-pie', ScreenId.Capital),
  section(tk('Data')),
  item(tk('Metasymbols'), '/config/metasymbols', 'cil-layers', ScreenId.Metasymbols),
  item(tk('Events'), '/config/events', 'cil-bell', ScreenId.Events),
  item(tk('Rates'), '/config/rates', 'cil-dollar', ScreenId.Rates),
  item(tk('Settings'), '/config/settings', 'cil-settings', ScreenId.Settings),
  group(tk('Config'), '/config', 'cil-grid', [
    item(tk('Logs'), '/logs', 'cil-terminal', ScreenId.Logs),
    item(tk('Jobs'), '/config/jobs', 'cil-clock', ScreenId.Jobs),
    item(tk('Logins'), '/config/person', 'cil-people', ScreenId.Logins),
  ]),
  item(tk('Logout'), '/logout', 'cil-account-logout'),
];

// Spending screens kept by the build list alone.
const BUILD_ONLY = new Set([ScreenId.Budgets, ScreenId.Recurring, ScreenId.Import]);

/**
 * Keeps what the screen set offers, drops empty groups and the section titles left over a single
 * entry or none (a heading over one link only repeats it).
 */
export function filterMenu(
  entries: readonly NavEntry[],
  isEnabled: (id: number) => boolean,
  inBuild: (id: number) => boolean,
): NavEntry[] {
  const keep = (e: NavEntry): boolean =>
    e.featureId === undefined ||
    (BUILD_ONLY.has(e.featureId) ? inBuild(e.featureId) : isEnabled(e.featureId));
  const kept: NavEntry[] = [];
  for (const e of entries) {
    if (e.kind === 'section') kept.push(e);
    else if (e.kind === 'group') {
      const children = (e.children ?? []).filter(keep);
      if (children.length > 0) kept.push({ ...e, children });
    } else if (keep(e)) kept.push(e);
  }
  const entriesUnder = (i: number): number => {
    let n = 0;
    while (i + 1 + n < kept.length && kept[i + 1 + n].kind !== 'section') n++;
    return n;
  };
  return kept.filter((e, i) => e.kind !== 'section' || entriesUnder(i) >= 2);
}

/** The labels of the groups holding the current address (a child's address is a prefix of it). */
export function groupsForUrl(entries: readonly NavEntry[], url: string): string[] {
  const path = url.split(/[?#]/)[0];
  return entries
    .filter(
      (e) =>
        e.kind === 'group' &&
        (e.children ?? []).some((c) => c.url && (path === c.url || path.startsWith(c.url + '/'))),
    )
    .map((e) => e.label);
}

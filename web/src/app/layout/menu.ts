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

/** The whole menu, before filtering. Labels are translation keys. */
export const NAV_ITEMS: readonly NavEntry[] = [
  section(tk('Wallets')),
  item(tk('Wallets'), '/config/wallets', 'cil-wallet', 109),
  group(tk('Spending'), '/spending', 'cil-money', [
    item(tk('Transactions'), '/spending/transactions', 'cil-notes', 123),
    item(tk('Budgets'), '/spending/budgets', 'cil-calculator', 124),
    item(tk('Mandatory expenses'), '/spending/recurring', 'cil-loop-circular', 125),
    item(tk('Import'), '/spending/import', 'cil-cloud-upload', 126),
  ]),
  section(tk('Crypto Plus')),
  group(tk('Exchanges'), '/crypto', 'cib-bitcoin', [
    item(tk('Portfolio'), '/stat/portfolio', 'cil-briefcase', 107),
    item(tk('Spot'), '/crypto/spot', 'cil-wallet', 101),
    item(tk('Futures'), '/crypto/futures', 'cil-chart-line', 101),
  ]),
  item(tk('Float wallet'), '/crypto/float', 'cil-lock-locked', 101),
  section(tk('Trading Pro')),
  item(tk('Bots'), '/config/bots', 'cil-applications-settings', 102),
  item(tk('Dashboard'), '/dashboard', 'cil-speedometer', 100),
  item(tk('Forecast'), '/forecast', 'cil-sun', 113),
  item(tk('Backtests'), '/backtests', 'cil-chart-line', 122),
  item(tk('Instruments'), '/stat/symbols', 'cil-chart', 104),
  item(tk('Deals'), '/config/deals', 'cil-list', 115),
  section(tk('Analytics')),
  item(tk('Performance'), '/stat/performance', 'cil-credit-card', 105),
  item(tk('Capital'), '/stat/capital', 'cil-chart-pie', 106),
  section(tk('Data')),
  item(tk('Metasymbols'), '/config/metasymbols', 'cil-star', 110),
  item(tk('Events'), '/config/events', 'cil-bell', 111),
  item(tk('Rates'), '/config/rates', 'cil-notes', 116),
  item(tk('Settings'), '/config/settings', 'cil-grid', 118),
  group(tk('Config'), '/config', 'cil-list', [
    item(tk('Logs'), '/logs', 'cil-code', 103),
    item(tk('Jobs'), '/config/jobs', 'cil-settings', 114),
    item(tk('Logins'), '/config/person', 'cil-user', 117),
  ]),
  item(tk('Logout'), '/logout', 'cil-account-logout'),
];

// Spending screens kept by the build list alone.
const BUILD_ONLY = new Set([124, 125, 126]);

/** Keeps what the screen set offers, drops empty groups and section titles left with nothing under them. */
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
  return kept.filter(
    (e, i) => e.kind !== 'section' || (i + 1 < kept.length && kept[i + 1].kind !== 'section'),
  );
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

import { describe, expect, it } from 'vitest';
import { iconSvg, registerIcons } from '../core/icons';
import { filterMenu, groupsForUrl, NAV_ITEMS, NavEntry } from './menu';

const allIds = Array.from({ length: 28 }, (_, i) => 100 + i);
const labels = (entries: NavEntry[]) => entries.map((e) => e.label);

describe('filterMenu', () => {
  const cases: Array<{ name: string; missing: number[]; gone: string[]; stays: string[] }> = [
    {
      name: 'lacking 110 drops Metasymbols',
      missing: [110],
      gone: ['Metasymbols'],
      stays: ['Data', 'Analytics'],
    },
    {
      name: 'lacking 105 and 106 drops the Analytics title before Data',
      missing: [105, 106],
      gone: ['Performance', 'Capital', 'Analytics'],
      stays: ['Data'],
    },
    {
      name: 'lacking 110, 111, 116, 118 keeps Data because the Config group follows',
      missing: [110, 111, 116, 118],
      gone: ['Metasymbols', 'Events', 'Rates', 'Settings'],
      stays: ['Data', 'Config'],
    },
  ];
  it.each(cases)('$name', ({ missing, gone, stays }) => {
    const offered = allIds.filter((id) => !missing.includes(id));
    const menu = labels(
      filterMenu(
        NAV_ITEMS,
        (id) => offered.includes(id),
        (id) => allIds.includes(id),
      ),
    );
    for (const label of gone) expect(menu).not.toContain(label);
    for (const label of stays) expect(menu).toContain(label);
  });

  it('keeps build-only spending items and drops emptied groups and the titles over one entry or none', () => {
    const menu = filterMenu(
      NAV_ITEMS,
      () => false,
      (id) => [124, 125].includes(id),
    );
    const spending = menu.find((e) => e.label === 'Spending');
    expect(spending?.children?.map((c) => c.label)).toEqual(['Budgets', 'Mandatory expenses']);
    expect(labels(menu)).toEqual(['Spending', 'Logout']);
  });

  it('gives every screen an icon of its own', () => {
    const links = NAV_ITEMS.flatMap((e) => (e.kind === 'group' ? [e, ...(e.children ?? [])] : [e])).filter(
      (e) => e.kind !== 'section',
    );
    const icons = links.map((e) => e.icon);
    expect(new Set(icons).size).toBe(icons.length);
    registerIcons();
    expect(icons.filter((icon) => iconSvg(icon ?? '') === null)).toEqual([]);
  });

  it('opens the group that holds the current address', () => {
    expect(groupsForUrl(NAV_ITEMS, '/spending/budgets?x=1')).toEqual(['Spending']);
    expect(groupsForUrl(NAV_ITEMS, '/config/jobs')).toEqual(['Config']);
    expect(groupsForUrl(NAV_ITEMS, '/config/wallets')).toEqual([]);
  });
});

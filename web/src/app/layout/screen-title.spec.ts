// The route tables carry guards whose services are compiled on load.
import '@angular/compiler';
import { Route, Routes } from '@angular/router';
import { describe, expect, it } from 'vitest';
import { APP_ROUTES } from '../app.routes';
import { CONFIG_ROUTES } from '../config/config.routes';
import { STAT_ROUTES } from '../stat/stat.routes';
import { screenTitle, TitledRoute } from './screen-title';

// The lazily loaded route groups, as the router would have them once loaded.
const LOADED: Record<string, Routes> = { config: CONFIG_ROUTES, stat: STAT_ROUTES };

/** The activated chain for an address, walked through the real route tables. */
function chainFor(url: string): TitledRoute | null {
  const segments = url.split('/').filter(Boolean);
  const walk = (routes: Routes, rest: string[]): TitledRoute | null => {
    for (const route of routes) {
      if (route.redirectTo !== undefined || route.path === '**') continue;
      const own = (route.path ?? '').split('/').filter(Boolean);
      if (own.some((part, i) => rest[i] !== part)) continue;
      const left = rest.slice(own.length);
      const children = route.children ?? LOADED[route.path ?? ''];
      if (left.length === 0 && !children) return { data: route.data };
      const child = children ? walk(children, left) : null;
      if (child) return { data: route.data, firstChild: child };
      if (left.length === 0) return { data: (route as Route).data };
    }
    return null;
  };
  return walk(APP_ROUTES, segments);
}

describe('screenTitle', () => {
  it.each([
    ['/config/wallets', 'Wallets'],
    ['/dashboard', 'Dashboard'],
    ['/crypto/float', 'Float wallet'],
    ['/stat/capital', 'Capital'],
    ['/config/person', 'Edit Person'],
    ['/updates', 'Updates'],
  ])('%s reads %s', (url, title) => {
    expect(screenTitle(chainFor(url))).toBe(title);
  });

  it('falls back to the nearest titled parent', () => {
    expect(screenTitle({ data: { title: 'Home' }, firstChild: { data: {} } })).toBe('Home');
    expect(screenTitle(null)).toBe('');
  });
});

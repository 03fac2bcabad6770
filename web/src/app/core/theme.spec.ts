import { describe, expect, it } from 'vitest';
import { dockPositions } from './dock';
import { readDensity, readTheme } from './theme';

describe('readTheme', () => {
  it.each([
    ['dark', 'dark'],
    ['light', 'light'],
    ['DARK', 'light'],
    ['blue', 'light'],
    [null, 'light'],
  ])('%s → %s', (saved, theme) => {
    expect(readTheme(saved)).toBe(theme);
  });

  it.each([
    ['compact', 'compact'],
    ['tiny', 'comfortable'],
    [null, 'comfortable'],
  ])('density %s → %s', (saved, density) => {
    expect(readDensity(saved)).toBe(density);
  });
});

describe('dockPositions', () => {
  it('docks three windows at 16, 318 and 620 px and closes the gap when the first is restored', () => {
    const docked = ['a', 'b', 'c'];
    expect([...dockPositions(docked).values()]).toEqual([16, 318, 620]);
    const after = dockPositions(docked.slice(1));
    expect(after.get('b')).toBe(16);
    expect(after.get('c')).toBe(318);
  });
});

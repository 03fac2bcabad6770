export type Theme = 'light' | 'dark';
export const THEME_KEY = 'brevant-theme';

/** Anything but "light" or "dark" counts as light. */
export function readTheme(saved: string | null): Theme {
  return saved === 'dark' ? 'dark' : 'light';
}

export type GridDensity = 'comfortable' | 'compact';
export const GRID_DENSITY_KEY = 'brevant-grid-density';

export function readDensity(saved: string | null): GridDensity {
  return saved === 'compact' ? 'compact' : 'comfortable';
}

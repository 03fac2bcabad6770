import { Injectable, computed, signal } from '@angular/core';
import { GRID_DENSITY_KEY, GridDensity, readDensity, readTheme, Theme, THEME_KEY } from './theme';

export const THEME_LINK_ID = 'theme-link';

/** Light and dark theme: the `data-coreui-theme` attribute and the matching theme sheet. */
@Injectable({ providedIn: 'root' })
export class ThemeService {
  private readonly current = signal<Theme>(readTheme(localStorage.getItem(THEME_KEY)));
  readonly theme = this.current.asReadonly();
  readonly isDark = computed(() => this.current() === 'dark');

  constructor() {
    this.apply(this.current());
  }

  toggle(): void {
    this.apply(this.isDark() ? 'light' : 'dark');
  }

  apply(theme: Theme): void {
    this.current.set(theme);
    localStorage.setItem(THEME_KEY, theme);
    document.documentElement.setAttribute('data-coreui-theme', theme);
    let link = document.getElementById(THEME_LINK_ID) as HTMLLinkElement | null;
    if (!link) {
      link = document.createElement('link');
      link.id = THEME_LINK_ID;
      link.rel = 'stylesheet';
      document.head.appendChild(link);
    }
    link.href = theme === 'dark' ? 'theme-dark.css' : 'theme-light.css';
  }
}

/** Comfortable or compact grids, as a class on the body. */
@Injectable({ providedIn: 'root' })
export class GridDensityService {
  private readonly current = signal<GridDensity>(readDensity(localStorage.getItem(GRID_DENSITY_KEY)));
  readonly density = this.current.asReadonly();
  readonly isCompact = computed(() => this.current() === 'compact');

  constructor() {
    this.applyClass();
  }

  toggle(): void {
    this.current.set(this.isCompact() ? 'comfortable' : 'compact');
    localStorage.setItem(GRID_DENSITY_KEY, this.current());
    this.applyClass();
  }

  private applyClass(): void {
    document.body.classList.toggle('grid-density-compact', this.isCompact());
  }
}

import { ScreenId } from '../core/features';
import { Routes } from '@angular/router';
import { tk } from '../core/i18n/translate';
import { screenRoute } from '../core/screen-route';

export const STAT_ROUTES: Routes = [
  { path: '', pathMatch: 'full', redirectTo: 'performance' },
  screenRoute('symbols', tk('Instruments'), ScreenId.Instruments, {
    loadComponent: () => import('../trading/instruments.component').then((m) => m.InstrumentsComponent),
  }),
  screenRoute('performance', tk('Performance'), ScreenId.Performance, {
    loadComponent: () => import('./performance.component').then((m) => m.PerformanceComponent),
  }),
  screenRoute('capital', tk('Capital'), ScreenId.Capital, {
    loadComponent: () => import('./capital.component').then((m) => m.CapitalComponent),
  }),
  screenRoute('investments', tk('Investments'), undefined, {
    loadComponent: () => import('./investments.component').then((m) => m.InvestmentsComponent),
  }),
  screenRoute('portfolio', tk('Portfolio'), ScreenId.Portfolio, {
    loadComponent: () => import('../portfolio/portfolio.component').then((m) => m.PortfolioComponent),
  }),
];

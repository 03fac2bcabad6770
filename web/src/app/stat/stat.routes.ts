import { Routes } from '@angular/router';
import { tk } from '../core/i18n/translate';
import { screenRoute } from '../core/screen-route';

export const STAT_ROUTES: Routes = [
  { path: '', pathMatch: 'full', redirectTo: 'performance' },
  screenRoute('symbols', tk('Instruments'), 104),
  screenRoute('performance', tk('Performance'), 105),
  screenRoute('capital', tk('Capital'), 106),
  screenRoute('investments', tk('Investments')),
  screenRoute('portfolio', tk('Portfolio'), 107),
];

import { Routes } from '@angular/router';
import { tk } from '../core/i18n/translate';
import { screenRoute } from '../core/screen-route';

export const BACKTEST_ROUTES: Routes = [
  screenRoute('', tk('Backtests'), 122, { pathMatch: 'full' }),
  screenRoute('run/:id', tk('Backtest run'), 122),
  screenRoute('compare', tk('Compare runs'), 122),
  screenRoute('walkforward', tk('Walk-forward'), 122),
  screenRoute('walkforward/:wfId', tk('Walk-forward'), 122),
];

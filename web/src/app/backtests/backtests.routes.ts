import { ScreenId } from '../core/features';
import { Routes } from '@angular/router';
import { tk } from '../core/i18n/translate';
import { screenRoute } from '../core/screen-route';

export const BACKTEST_ROUTES: Routes = [
  screenRoute('', tk('Backtests'), ScreenId.Backtests, { pathMatch: 'full' }),
  screenRoute('run/:id', tk('Backtest run'), ScreenId.Backtests),
  screenRoute('compare', tk('Compare runs'), ScreenId.Backtests),
  screenRoute('walkforward', tk('Walk-forward'), ScreenId.Backtests),
  screenRoute('walkforward/:wfId', tk('Walk-forward'), ScreenId.Backtests),
];

import { ScreenId } from '../core/features';
import { Routes } from '@angular/router';
import { featureGuard } from '../core/guards';
import { tk } from '../core/i18n/translate';

const screen = (path: string, title: string, load: Routes[number]['loadComponent']): Routes[number] => ({
  path,
  loadComponent: load,
  canActivate: [featureGuard],
  data: { title, featureId: ScreenId.Backtests },
});

export const BACKTEST_ROUTES: Routes = [
  {
    ...screen('', tk('Backtests'), () =>
      import('./backtest-runs.component').then((m) => m.BacktestRunsComponent),
    ),
    pathMatch: 'full',
  },
  screen('run/:id', tk('Backtest run'), () =>
    import('./run-detail.component').then((m) => m.RunDetailComponent),
  ),
  screen('compare', tk('Compare runs'), () => import('./compare.component').then((m) => m.CompareComponent)),
  screen('walkforward', tk('Walk-forward'), () =>
    import('./walkforward.component').then((m) => m.WalkForwardComponent),
  ),
  screen('walkforward/:wfId', tk('Walk-forward'), () =>
    import('./walkforward.component').then((m) => m.WalkForwardComponent),
  ),
];

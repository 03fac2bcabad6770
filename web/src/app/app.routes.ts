import { ScreenId } from './core/features';
import { inject } from '@angular/core';
import { Routes } from '@angular/router';
import { AppConfigService } from './core/app-config.service';
import { authGuard, featureGuard } from './core/guards';
import { tk } from './core/i18n/translate';
import { screenRoute } from './core/screen-route';

const page = (path: string, title: string, load: Routes[number]['loadComponent']): Routes[number] => ({
  path,
  loadComponent: load,
  data: { title },
});

export const APP_ROUTES: Routes = [
  {
    path: '',
    pathMatch: 'full',
    redirectTo: () => (inject(AppConfigService).isDesktopBuild() ? 'vault' : 'config/wallets'),
  },
  page('404', tk('Page 404'), () => import('./pages/error-pages.component').then((m) => m.NotFoundComponent)),
  page('500', tk('Page 500'), () =>
    import('./pages/error-pages.component').then((m) => m.ServerErrorComponent),
  ),
  page('vault', tk('Vault Selector'), () => import('./vault/vault.component').then((m) => m.VaultComponent)),
  page('login', tk('Login Page'), () => import('./pages/login.component').then((m) => m.LoginComponent)),
  page('logout', tk('Logout Page'), () => import('./pages/logout.component').then((m) => m.LogoutComponent)),
  page('register', tk('Register Page'), () =>
    import('./pages/register.component').then((m) => m.RegisterComponent),
  ),
  {
    path: '',
    loadComponent: () => import('./layout/default-layout.component').then((m) => m.DefaultLayoutComponent),
    data: { title: tk('Home') },
    children: [
      screenRoute('dashboard', tk('Dashboard'), ScreenId.Dashboard, {
        canActivate: [authGuard, featureGuard],
        loadComponent: () => import('./trading/dashboard.component').then((m) => m.DashboardComponent),
      }),
      ...(
        [
          ['crypto', tk('Exchanges')],
          ['crypto/spot', tk('Spot')],
          ['crypto/futures', tk('Futures')],
        ] as const
      ).map(([path, title]) => ({
        ...screenRoute(path, title, ScreenId.Crypto, { canActivate: [authGuard, featureGuard] }),
        loadComponent: () =>
          import('./crypto/crypto-exchange.component').then((m) => m.CryptoExchangeComponent),
      })),
      {
        ...screenRoute('crypto/float', tk('Float wallet'), ScreenId.Crypto, {
          canActivate: [authGuard, featureGuard],
        }),
        loadComponent: () => import('./float/float.component').then((m) => m.FloatComponent),
      },
      {
        ...screenRoute('forecast', tk('Forecast'), ScreenId.Forecast, {
          canActivate: [authGuard, featureGuard],
        }),
        loadComponent: () => import('./forecast/forecast.component').then((m) => m.ForecastComponent),
      },
      {
        path: 'backtests',
        canActivate: [authGuard, featureGuard],
        data: { title: tk('Backtests'), featureId: ScreenId.Backtests },
        loadChildren: () => import('./backtests/backtests.routes').then((m) => m.BACKTEST_ROUTES),
      },
      {
        path: 'spending',
        canActivate: [authGuard, featureGuard],
        data: { title: tk('Spending'), featureId: ScreenId.Transactions },
        loadChildren: () => import('./spending/spending.routes').then((m) => m.SPENDING_ROUTES),
      },
      {
        path: 'logs',
        canActivate: [authGuard, featureGuard],
        data: { featureId: ScreenId.Logs },
        loadChildren: () => import('./logs/logs.routes').then((m) => m.LOGS_ROUTES),
      },
      {
        path: 'stat',
        canActivate: [authGuard],
        data: { title: tk('Statistics') },
        loadChildren: () => import('./stat/stat.routes').then((m) => m.STAT_ROUTES),
      },
      // The Updates card stands on its own route until the settings screen embeds it.
      {
        path: 'updates',
        canActivate: [authGuard],
        data: { title: tk('Updates') },
        loadComponent: () => import('./updates/updates-card.component').then((m) => m.UpdatesCardComponent),
      },
      {
        path: 'config',
        canActivate: [authGuard],
        data: { title: tk('Config') },
        loadChildren: () => import('./config/config.routes').then((m) => m.CONFIG_ROUTES),
      },
    ],
  },
  { path: '**', redirectTo: '404' },
];

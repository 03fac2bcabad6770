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
      screenRoute('dashboard', tk('Dashboard'), 100, { canActivate: [authGuard, featureGuard] }),
      screenRoute('crypto', tk('Exchanges'), 101, { canActivate: [authGuard, featureGuard] }),
      screenRoute('crypto/spot', tk('Spot'), 101, { canActivate: [authGuard, featureGuard] }),
      screenRoute('crypto/futures', tk('Futures'), 101, { canActivate: [authGuard, featureGuard] }),
      screenRoute('crypto/float', tk('Float wallet'), 101, { canActivate: [authGuard, featureGuard] }),
      screenRoute('forecast', tk('Forecast'), 113, { canActivate: [authGuard, featureGuard] }),
      {
        path: 'backtests',
        canActivate: [authGuard, featureGuard],
        data: { title: tk('Backtests'), featureId: 122 },
        loadChildren: () => import('./backtests/backtests.routes').then((m) => m.BACKTEST_ROUTES),
      },
      {
        path: 'spending',
        canActivate: [authGuard, featureGuard],
        data: { title: tk('Spending'), featureId: 123 },
        loadChildren: () => import('./spending/spending.routes').then((m) => m.SPENDING_ROUTES),
      },
      {
        path: 'logs',
        canActivate: [authGuard, featureGuard],
        data: { featureId: 103 },
        loadChildren: () => import('./logs/logs.routes').then((m) => m.LOGS_ROUTES),
      },
      {
        path: 'stat',
        canActivate: [authGuard],
        data: { title: tk('Statistics') },
        loadChildren: () => import('./stat/stat.routes').then((m) => m.STAT_ROUTES),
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

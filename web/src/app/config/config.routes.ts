import { ScreenId } from '../core/features';
import { Routes } from '@angular/router';
import { tk } from '../core/i18n/translate';
import { screenRoute } from '../core/screen-route';
import { leaveGuard } from '../properties/leave-guard';

export const CONFIG_ROUTES: Routes = [
  { path: '', pathMatch: 'full', redirectTo: 'wallets' },
  screenRoute('wallets', tk('Wallets'), ScreenId.Wallets, {
    loadComponent: () => import('./wallets/wallets.component').then((m) => m.WalletsComponent),
  }),
  screenRoute('metasymbols', tk('Metasymbols'), ScreenId.Metasymbols),
  screenRoute('events', tk('Events'), ScreenId.Events),
  screenRoute('rates', tk('Rates'), ScreenId.Rates),
  screenRoute('jobs', tk('Jobs'), ScreenId.Jobs, {
    loadComponent: () => import('./jobs/jobs.component').then((m) => m.JobsComponent),
  }),
  screenRoute('deals', tk('Deals'), ScreenId.Deals),
  screenRoute('settings', tk('Settings'), ScreenId.Settings, {
    loadComponent: () => import('./settings/settings.component').then((m) => m.SettingsComponent),
    canDeactivate: [leaveGuard],
  }),
  screenRoute('person', tk('Edit Person'), ScreenId.Logins),
  screenRoute('bots', tk('Bots'), ScreenId.Bots),
];

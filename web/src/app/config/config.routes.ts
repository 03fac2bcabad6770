import { ScreenId } from '../core/features';
import { Routes } from '@angular/router';
import { tk } from '../core/i18n/translate';
import { screenRoute } from '../core/screen-route';
import { leaveGuard } from '../properties/leave-guard';

export const CONFIG_ROUTES: Routes = [
  { path: '', pathMatch: 'full', redirectTo: 'wallets' },
  screenRoute('wallets', tk('Wallets'), ScreenId.Wallets, {
    loadComponent: () => import('./wallets/wallets.component').then((m) => m.WalletsComponent),
    canDeactivate: [leaveGuard],
  }),
  screenRoute('metasymbols', tk('Metasymbols'), ScreenId.Metasymbols, {
    loadComponent: () => import('./metasymbols/metasymbols.component').then((m) => m.MetasymbolsComponent),
    canDeactivate: [leaveGuard],
  }),
  screenRoute('events', tk('Events'), ScreenId.Events, {
    loadComponent: () => import('../events/events.component').then((m) => m.EventsComponent),
  }),
  screenRoute('rates', tk('Rates'), ScreenId.Rates, {
    loadComponent: () => import('./rates/rates.component').then((m) => m.RatesComponent),
    canDeactivate: [leaveGuard],
  }),
  screenRoute('jobs', tk('Jobs'), ScreenId.Jobs, {
    loadComponent: () => import('./jobs/jobs.component').then((m) => m.JobsComponent),
  }),
  screenRoute('deals', tk('Deals'), ScreenId.Deals, {
    loadComponent: () => import('../trading/deals-history.component').then((m) => m.DealsHistoryComponent),
  }),
  screenRoute('settings', tk('Settings'), ScreenId.Settings, {
    loadComponent: () => import('./settings/settings.component').then((m) => m.SettingsComponent),
    canDeactivate: [leaveGuard],
  }),
  screenRoute('person', tk('Edit Person'), ScreenId.Logins, {
    loadComponent: () => import('./person/person.component').then((m) => m.PersonComponent),
    canDeactivate: [leaveGuard],
  }),
  screenRoute('bots', tk('Bots'), ScreenId.Bots, {
    loadComponent: () => import('../bots/bots.component').then((m) => m.BotsComponent),
  }),
];

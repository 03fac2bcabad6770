import { Routes } from '@angular/router';
import { tk } from '../core/i18n/translate';
import { screenRoute } from '../core/screen-route';

export const CONFIG_ROUTES: Routes = [
  { path: '', pathMatch: 'full', redirectTo: 'wallets' },
  screenRoute('wallets', tk('Wallets'), 109),
  screenRoute('metasymbols', tk('Metasymbols'), 110),
  screenRoute('events', tk('Events'), 111),
  screenRoute('rates', tk('Rates'), 116),
  screenRoute('jobs', tk('Jobs'), 114),
  screenRoute('deals', tk('Deals'), 115),
  screenRoute('settings', tk('Settings'), 118),
  screenRoute('person', tk('Edit Person'), 117),
  screenRoute('bots', tk('Bots'), 102),
];

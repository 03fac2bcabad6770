import { Routes } from '@angular/router';
import { tk } from '../core/i18n/translate';
import { screenRoute } from '../core/screen-route';

export const LOGS_ROUTES: Routes = [
  screenRoute('', tk('Logs'), undefined, {
    pathMatch: 'full',
    loadComponent: () => import('./logs.component').then((m) => m.LogsComponent),
  }),
];

import { Routes } from '@angular/router';
import { tk } from '../core/i18n/translate';
import { screenRoute } from '../core/screen-route';

export const SPENDING_ROUTES: Routes = [
  { path: '', pathMatch: 'full', redirectTo: 'transactions' },
  screenRoute('transactions', tk('Transactions'), 123),
  screenRoute('budgets', tk('Budgets'), 124),
  screenRoute('recurring', tk('Mandatory expenses'), 125),
  screenRoute('import', tk('Import'), 126),
  { path: 'reports', redirectTo: '/stat/performance?tab=spending' },
];

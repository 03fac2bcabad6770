import { ScreenId } from '../core/features';
import { Routes } from '@angular/router';
import { tk } from '../core/i18n/translate';
import { screenRoute } from '../core/screen-route';

export const SPENDING_ROUTES: Routes = [
  { path: '', pathMatch: 'full', redirectTo: 'transactions' },
  screenRoute('transactions', tk('Transactions'), ScreenId.Transactions, {
    loadComponent: () => import('./transactions.component').then((m) => m.TransactionsComponent),
  }),
  screenRoute('budgets', tk('Budgets'), ScreenId.Budgets, {
    loadComponent: () => import('./budgets/budgets.component').then((m) => m.BudgetsComponent),
  }),
  screenRoute('recurring', tk('Mandatory expenses'), ScreenId.Recurring, {
    loadComponent: () => import('./recurring/recurring.component').then((m) => m.RecurringComponent),
  }),
  screenRoute('import', tk('Import'), ScreenId.Import, {
    loadComponent: () => import('./import/import.component').then((m) => m.ImportComponent),
  }),
  { path: 'reports', redirectTo: '/stat/performance?tab=spending' },
];

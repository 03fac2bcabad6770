import { Injectable, signal } from '@angular/core';
import { Observable } from 'rxjs';
import { ApiServiceBase } from '../core/api-service-base';
import {
  BudgetRow,
  MonthOverview,
  QuickAddRequest,
  queryParams,
  RecurringItem,
  SpendingAccount,
  SpendingCategory,
  TransactionFilters,
  TransactionInput,
  TransactionPage,
  WriteResult,
  Money,
} from './spending-types';
import type { TrendReport } from './report/report-logic';

export * from './spending-types';

const BASE = '/api/spending';
const id = (value: number | string) => encodeURIComponent(String(value));

/** The household ledger of the engine, and the two in-page signals of the spending screens. */
@Injectable({ providedIn: 'root' })
export class SpendingApiService extends ApiServiceBase {
  private readonly changedCount = signal(0);
  private readonly quickAddRequest = signal<{ seq: number; request: QuickAddRequest } | null>(null);

  /** Bumps on every booking, edit or import; open spending screens reload on it. */
  readonly changed = this.changedCount.asReadonly();
  /** The latest request to open quick add. */
  readonly quickAdd = this.quickAddRequest.asReadonly();

  notifyChanged(): void {
    this.changedCount.update((n) => n + 1);
  }

  openQuickAdd(request: QuickAddRequest = {}): void {
    this.quickAddRequest.update((last) => ({ seq: (last?.seq ?? 0) + 1, request }));
  }

  accounts(): Observable<SpendingAccount[]> {
    return this.getJson(`${BASE}/accounts`);
  }
  categories(includeArchived = false): Observable<SpendingCategory[]> {
    return this.getJson(`${BASE}/categories`, queryParams({ includeArchived }));
  }
  saveCategory(category: Partial<SpendingCategory>): Observable<{ Id: number }> {
    return this.postJson(`${BASE}/categories`, category);
  }
  archiveCategory(categoryId: number, archived: boolean): Observable<unknown> {
    return this.postJson(`${BASE}/categories/${id(categoryId)}/archive?archived=${archived}`, null);
  }
  reorderCategories(ids: number[]): Observable<SpendingCategory[]> {
    return this.postJson(`${BASE}/categories/reorder`, ids);
  }
  transactions(filters: TransactionFilters, skip = 0, take = 50): Observable<TransactionPage> {
    return this.getJson(`${BASE}/transactions`, queryParams({ ...filters, skip, take }));
  }
  createTransaction(input: TransactionInput): Observable<WriteResult> {
    return this.postJson(`${BASE}/transactions`, input);
  }
  updateTransaction(txnId: number, input: TransactionInput): Observable<WriteResult> {
    return this.putJson(`${BASE}/transactions/${id(txnId)}`, input);
  }
  voidTransaction(txnId: number): Observable<unknown> {
    return this.postJson(`${BASE}/transactions/${id(txnId)}/void`, null);
  }
  confirmTransaction(txnId: number): Observable<WriteResult> {
    return this.postJson(`${BASE}/transactions/${id(txnId)}/confirm`, null);
  }
  skipTransaction(txnId: number): Observable<unknown> {
    return this.postJson(`${BASE}/transactions/${id(txnId)}/skip`, null);
  }
  overview(month: string): Observable<MonthOverview> {
    return this.getJson(`${BASE}/overview`, queryParams({ month }));
  }
  suggest(payee: string): Observable<{ CategoryId: number | null }> {
    return this.getJson(`${BASE}/suggest`, queryParams({ payee }));
  }
  budgets(month: string): Observable<BudgetRow[]> {
    return this.getJson(`${BASE}/budgets`, queryParams({ month }));
  }
  saveBudget(categoryId: number, month: string | null, limit: Money | null): Observable<BudgetRow[]> {
    return this.postJson(`${BASE}/budgets`, { CategoryId: categoryId, Month: month, Limit: limit });
  }
  copyLastMonth(month: string): Observable<BudgetRow[]> {
    return this.postJson(`${BASE}/budgets/copy-last?month=${encodeURIComponent(month)}`, null);
  }
  recurring(): Observable<RecurringItem[]> {
    return this.getJson(`${BASE}/recurring`);
  }
  saveRecurring(item: Partial<RecurringItem>): Observable<{ Id: number }> {
    return this.postJson(`${BASE}/recurring`, item);
  }
  deleteRecurring(itemId: number): Observable<unknown> {
    return this.deleteJson(`${BASE}/recurring/${id(itemId)}`);
  }
  upcoming(days = 7): Observable<RecurringItem[]> {
    return this.getJson(`${BASE}/recurring/upcoming`, queryParams({ days }));
  }
  trends(from: string, to: string): Observable<TrendReport> {
    return this.getJson(`${BASE}/reports/trends`, queryParams({ from, to }));
  }
  exportCsv(filters: TransactionFilters): Observable<string> {
    return this.getText(`${BASE}/export`, queryParams(filters));
  }
}

/** Saves a text as a file through the browser's download. */
export function downloadText(text: string, fileName: string, type = 'text/csv;charset=utf-8'): void {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  link.click();
  URL.revokeObjectURL(url);
}

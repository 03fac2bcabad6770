import {
  ChangeDetectionStrategy,
  Component,
  computed,
  effect,
  inject,
  signal,
  untracked,
} from '@angular/core';
import { FormsModule } from '@angular/forms';
import { DialogModule } from 'primeng/dialog';
import { firstValueFrom } from 'rxjs';
import { I18nService } from '../../core/i18n/i18n.service';
import { TPipe } from '../../core/i18n/pipes';
import { NotifyService } from '../../core/notify.service';
import { BudgetAlertService } from '../budget-alerts.service';
import { CategoriesTabComponent } from '../categories-tab.component';
import { ledgerErrorText } from '../engine-sentences';
import { SpendingApiService } from '../spending-api';
import { BUDGET_COLORS, budgetStatus, formatMonth, parseDay, today } from '../spending-logic';
import { moneyText } from '../spending-money';
import { BudgetRow, Money } from '../spending-types';
import {
  budgetLabel,
  BudgetScreenRow,
  headerSums,
  isDirty,
  mergeRows,
  parseLimit,
  progressWidth,
  remaining,
  saveMonth,
} from './budget-logic';

/** Monthly limits per expense category, with what is spent of each. */
@Component({
  selector: 'app-budgets',
  imports: [FormsModule, DialogModule, TPipe, CategoriesTabComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './budgets.component.html',
  styleUrls: [
    '../spending-forms.css',
    '../transactions.component.css',
    '../plans.css',
    './budgets.component.css',
  ],
})
export class BudgetsComponent {
  private readonly api = inject(SpendingApiService);
  private readonly notify = inject(NotifyService);
  private readonly i18n = inject(I18nService);

  protected readonly month = signal(formatMonth(today()));
  protected readonly rows = signal<BudgetScreenRow[]>([]);
  protected readonly loading = signal(false);
  protected readonly saving = signal<ReadonlySet<number>>(new Set());
  protected readonly copying = signal(false);
  protected readonly categoriesOpen = signal(false);
  protected readonly sums = computed(() => headerSums(this.rows()));

  constructor() {
    inject(BudgetAlertService).connect();
    effect(() => {
      this.api.changed();
      untracked(() => void this.load());
    });
  }

  protected label(row: BudgetRow): string {
    return budgetLabel(row, this.rows(), (k) => this.i18n.t(k));
  }
  protected whole(n: number): string {
    return n.toLocaleString(this.i18n.locale, { maximumFractionDigits: 0 });
  }
  protected money(value: Money | null): string {
    return moneyText(value, this.i18n.locale);
  }
  protected left(row: BudgetRow): string {
    const r = remaining(row);
    return r === null ? '—' : this.money(r);
  }
  protected width(row: BudgetRow): number {
    return progressWidth(row.Percent);
  }
  protected color(row: BudgetRow): string {
    return BUDGET_COLORS[budgetStatus(row.Percent)];
  }
  protected dirty(row: BudgetScreenRow): boolean {
    return isDirty(row);
  }
  protected isSaving(row: BudgetRow): boolean {
    return this.saving().has(row.CategoryId);
  }

  protected edit(row: BudgetScreenRow, change: Partial<Pick<BudgetScreenRow, 'draft' | 'everyMonth'>>): void {
    this.rows.update((rows) => rows.map((r) => (r.CategoryId === row.CategoryId ? { ...r, ...change } : r)));
  }

  protected setMonth(value: string): void {
    if (!parseDay(value)) return;
    this.month.set(value.slice(0, 7));
    this.rows.set([]);
    void this.load();
  }

  private async load(): Promise<void> {
    const month = this.month();
    this.loading.set(true);
    try {
      const fresh = await firstValueFrom(this.api.budgets(month), { defaultValue: [] });
      if (month === this.month()) this.rows.update((old) => mergeRows(fresh ?? [], old));
    } catch (error) {
      this.notify.showError(error, this.i18n.t('Loading budgets failed'));
    } finally {
      this.loading.set(false);
    }
  }

  protected async save(row: BudgetScreenRow): Promise<void> {
    if (this.isSaving(row)) return;
    const limit = parseLimit(row.draft);
    if (limit.kind === 'invalid') {
      this.notify.showToast(this.i18n.t('Enter a limit greater than zero'), 'warning');
      return;
    }
    if (!isDirty(row)) return;
    const month = this.month();
    this.saving.update((s) => new Set(s).add(row.CategoryId));
    try {
      const fresh = await firstValueFrom(
        this.api.saveBudget(
          row.CategoryId,
          saveMonth(row, limit, month),
          limit.kind === 'limit' ? limit.value : null,
        ),
        { defaultValue: [] },
      );
      if (month === this.month()) this.rows.update((old) => mergeRows(fresh ?? [], old, row.CategoryId));
      this.notify.showToast(this.i18n.t('Budget saved'), 'success');
    } catch (error) {
      this.notify.showError(
        ledgerErrorText(error, (k, p) => this.i18n.t(k, p)),
        this.i18n.t('Saving the budget failed'),
      );
    } finally {
      this.saving.update((s) => {
        const next = new Set(s);
        next.delete(row.CategoryId);
        return next;
      });
    }
  }

  protected async copyLast(): Promise<void> {
    const month = this.month();
    this.copying.set(true);
    try {
      const fresh = await firstValueFrom(this.api.copyLastMonth(month), { defaultValue: [] });
      if (month === this.month()) this.rows.update((old) => mergeRows(fresh ?? [], old));
      this.notify.showToast(this.i18n.t('Copied last month’s limits'), 'success');
    } catch (error) {
      this.notify.showError(error, this.i18n.t('Copying the limits failed'));
    } finally {
      this.copying.set(false);
    }
  }

  protected categoriesChanged(): void {
    void this.load();
  }
}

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
import { firstValueFrom } from 'rxjs';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { tk } from '../core/i18n/translate';
import { NotifyService } from '../core/notify.service';
import { BudgetAlertService } from './budget-alerts.service';
import { ledgerErrorText } from './engine-sentences';
import { loadBookingLists } from './booking-lists';
import { CategoriesTabComponent } from './categories-tab.component';
import { LedgerGridComponent } from './ledger-grid.component';
import { MonthPieComponent, PieSlice } from './month-pie.component';
import { downloadText, SpendingApiService } from './spending-api';
import {
  CategoryOption,
  categoryLabel,
  categoryOptions,
  formatMonth,
  monthRange,
  parseDay,
  today,
} from './spending-logic';
import { moneyNumber } from './spending-money';
import {
  MonthOverview,
  SpendingAccount,
  SpendingCategory,
  SpendingTransaction,
  TransactionFilters,
  TxnKind,
  TxnStatus,
} from './spending-types';

const PENDING_LIMIT = 100;

function defaultFilters(month: string): TransactionFilters {
  const range = monthRange(parseDay(month)!);
  return {
    from: range.from,
    to: range.to,
    accountIds: [],
    categoryIds: [],
    kind: null,
    text: '',
    includeVoided: false,
  };
}

/** The centre of the spending area: the month overview, pending occurrences and the ledger. */
@Component({
  selector: 'app-transactions',
  imports: [FormsModule, TPipe, LedgerGridComponent, MonthPieComponent, CategoriesTabComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './transactions.component.html',
  styleUrls: ['./spending-forms.css', './transactions.component.css'],
})
export class TransactionsComponent {
  private readonly api = inject(SpendingApiService);
  private readonly notify = inject(NotifyService);
  private readonly i18n = inject(I18nService);
  private readonly alerts = inject(BudgetAlertService);

  protected readonly tab = signal<'ledger' | 'categories'>('ledger');
  protected readonly month = signal(formatMonth(today()));
  protected readonly overview = signal<MonthOverview | null>(null);
  protected readonly accounts = signal<SpendingAccount[]>([]);
  protected readonly categories = signal<SpendingCategory[]>([]);
  protected readonly pending = signal<SpendingTransaction[]>([]);
  protected readonly busyId = signal<number | null>(null);
  /** The filters being edited, and those the grid shows. */
  protected readonly draft = signal<TransactionFilters>(defaultFilters(this.month()));
  protected readonly applied = signal<TransactionFilters>(this.draft());
  protected readonly kinds = [
    { kind: TxnKind.Expense, label: tk('Expense') },
    { kind: TxnKind.Income, label: tk('Income') },
    { kind: TxnKind.Transfer, label: tk('Transfer') },
  ];

  protected readonly options = computed(() =>
    categoryOptions(this.categories(), (k) => this.i18n.t(k), true),
  );
  protected readonly optionById = computed(
    () => new Map<number | null, CategoryOption>(this.options().map((o) => [o.Id, o])),
  );
  protected readonly slices = computed<PieSlice[]>(() =>
    (this.overview()?.ByCategory ?? [])
      .filter((c) => moneyNumber(c.Amount) > 0)
      .map((c) => ({
        name: categoryLabel(c, (k) => this.i18n.t(k)) || this.i18n.t('(uncategorized)'),
        value: moneyNumber(c.Amount),
        color: c.Color,
      })),
  );

  constructor() {
    void this.loadLists();
    effect(() => {
      this.api.changed();
      untracked(() => void this.loadSidePanel());
    });
  }

  protected money(value: unknown): string {
    return moneyNumber(value as string).toLocaleString(this.i18n.locale, {
      minimumFractionDigits: 2,
      maximumFractionDigits: 2,
    });
  }

  protected savingsRate(): string {
    const rate = this.overview()?.SavingsRate;
    return rate === null || rate === undefined ? '—' : `${Math.round(rate * 10) / 10}%`;
  }

  protected accountName(id: number): string {
    const a = this.accounts().find((x) => x.Id === id);
    return a ? `${a.WalletName} / ${a.Name}` : '';
  }

  protected kindLabel(kind: TxnKind): string {
    return this.kinds.find((k) => k.kind === kind)?.label ?? '';
  }

  private async loadLists(): Promise<void> {
    const lists = await loadBookingLists(this.api, this.notify, this.i18n, true);
    this.accounts.set(lists.accounts ?? []);
    this.categories.set(lists.categories ?? []);
  }

  protected async loadSidePanel(): Promise<void> {
    const month = this.month();
    try {
      const overview = await firstValueFrom(this.api.overview(month), { defaultValue: null });
      if (month === this.month()) this.overview.set(overview);
    } catch (error) {
      this.notify.showError(error, this.i18n.t('Loading the month overview failed'));
    }
    try {
      const page = await firstValueFrom(
        this.api.transactions({ status: TxnStatus.Pending }, 0, PENDING_LIMIT),
        {
          defaultValue: null,
        },
      );
      this.pending.set((page?.Items ?? []).filter((t) => !t.Voided));
    } catch (error) {
      this.notify.showError(error, this.i18n.t('Loading transactions failed'));
    }
  }

  protected setMonth(month: string): void {
    if (!parseDay(month)) return;
    this.month.set(month.slice(0, 7));
    const range = monthRange(parseDay(month)!);
    this.draft.update((f) => ({ ...f, from: range.from, to: range.to }));
    this.applied.set({ ...this.draft() });
    void this.loadSidePanel();
  }

  protected patchFilters(change: Partial<TransactionFilters>): void {
    this.draft.update((f) => ({ ...f, ...change }));
  }

  protected apply(): void {
    this.applied.set({ ...this.draft() });
  }

  protected clear(): void {
    const month = formatMonth(today());
    this.month.set(month);
    this.draft.set(defaultFilters(month));
    this.applied.set(this.draft());
    void this.loadSidePanel();
  }

  protected quickAdd(): void {
    this.api.openQuickAdd();
  }

  protected async exportCsv(): Promise<void> {
    try {
      const text = await firstValueFrom(this.api.exportCsv({ ...this.applied(), status: TxnStatus.Booked }));
      downloadText(text, `transactions-${this.month()}.csv`);
    } catch (error) {
      this.notify.showError(error, this.i18n.t('Export failed'));
    }
  }

  protected async confirmPending(item: SpendingTransaction): Promise<void> {
    this.busyId.set(item.Id);
    try {
      const result = await firstValueFrom(this.api.confirmTransaction(item.Id));
      this.notify.showToast(this.i18n.t('Confirmed'), 'success');
      this.alerts.show(result?.Alerts);
      this.api.notifyChanged();
    } catch (error) {
      this.notify.showError(
        ledgerErrorText(error, (k, p) => this.i18n.t(k, p)),
        this.i18n.t('Confirming failed'),
      );
    } finally {
      this.busyId.set(null);
    }
  }

  protected async skipPending(item: SpendingTransaction): Promise<void> {
    this.busyId.set(item.Id);
    try {
      await firstValueFrom(this.api.skipTransaction(item.Id));
      this.notify.showToast(this.i18n.t('Skipped'), 'success');
      this.api.notifyChanged();
    } catch (error) {
      this.notify.showError(
        ledgerErrorText(error, (k, p) => this.i18n.t(k, p)),
        this.i18n.t('Skipping failed'),
      );
    } finally {
      this.busyId.set(null);
    }
  }

  protected async categoriesChanged(): Promise<void> {
    await this.loadLists();
  }
}

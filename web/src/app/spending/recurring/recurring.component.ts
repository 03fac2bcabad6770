import {
  ChangeDetectionStrategy,
  Component,
  computed,
  effect,
  inject,
  signal,
  untracked,
} from '@angular/core';
import { firstValueFrom } from 'rxjs';
import { I18nService } from '../../core/i18n/i18n.service';
import { TPipe } from '../../core/i18n/pipes';
import { tk } from '../../core/i18n/translate';
import { NotifyService } from '../../core/notify.service';
import { BudgetAlertService } from '../budget-alerts.service';
import { loadBookingLists } from '../booking-lists';
import { SpendingApiService } from '../spending-api';
import { CategoryOption, categoryOptions, CurrencyTotal, mandatoryTotals, parseDay } from '../spending-logic';
import { moneyText } from '../spending-money';
import { CategoryKind, Money, RecurringItem, SpendingAccount, SpendingCategory } from '../spending-types';
import { RecurringEditorComponent } from './recurring-editor.component';
import { periodText, recurringRows } from './recurring-logic';

/** The bills paid on a schedule, their next payments and the minimum to pay per month. */
@Component({
  selector: 'app-recurring',
  imports: [TPipe, RecurringEditorComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './recurring.component.html',
  styleUrls: [
    '../spending-forms.css',
    '../transactions.component.css',
    '../plans.css',
    './recurring.component.css',
  ],
})
export class RecurringComponent {
  private readonly api = inject(SpendingApiService);
  private readonly notify = inject(NotifyService);
  private readonly i18n = inject(I18nService);

  protected readonly accounts = signal<SpendingAccount[]>([]);
  protected readonly categories = signal<SpendingCategory[]>([]);
  protected readonly items = signal<RecurringItem[]>([]);
  protected readonly loading = signal(false);
  /** The item being edited: null for none, 'new' for a new one. */
  protected readonly editing = signal<RecurringItem | 'new' | null>(null);

  protected readonly options = computed<CategoryOption[]>(() =>
    categoryOptions(this.categories(), (k) => this.i18n.t(k)).filter((o) => o.Kind === CategoryKind.Expense),
  );
  protected readonly listed = computed(() => recurringRows(this.items()));
  protected readonly totals = computed(() => mandatoryTotals(this.items(), this.accounts()));
  protected readonly blocks = computed(() => [
    { title: tk('This month'), test: 'total-this-month', list: this.totals().thisMonth },
    { title: tk('Still due this month'), test: 'total-still-due', list: this.totals().stillDue },
    { title: tk('Next month'), test: 'total-next-month', list: this.totals().nextMonth },
  ]);

  constructor() {
    inject(BudgetAlertService).connect();
    effect(() => {
      this.api.changed();
      untracked(() => void this.load());
    });
  }

  private async load(): Promise<void> {
    this.loading.set(true);
    const lists = await loadBookingLists(this.api, this.notify, this.i18n, false);
    if (lists.accounts) this.accounts.set(lists.accounts);
    if (lists.categories) this.categories.set(lists.categories);
    try {
      this.items.set((await firstValueFrom(this.api.recurring(), { defaultValue: [] })) ?? []);
    } catch (error) {
      this.notify.showError(error, this.i18n.t('Loading mandatory expenses failed'));
    } finally {
      this.loading.set(false);
    }
  }

  protected period(item: RecurringItem): string {
    return periodText(item, (k, p) => this.i18n.t(k, p));
  }
  protected payDay(item: RecurringItem): string {
    return String(parseDay(item.StartOn)?.d ?? '');
  }
  protected color(item: RecurringItem): string | null {
    return this.options().find((o) => o.Id === item.CategoryId)?.Color ?? null;
  }
  protected accountName(item: RecurringItem): string {
    const a = this.accounts().find((x) => x.Id === item.AccountId);
    return a ? `${a.WalletName} / ${a.Name}` : '';
  }
  protected money(value: Money | null): string {
    return moneyText(value, this.i18n.locale);
  }
  protected total(t: CurrencyTotal): string {
    return `${this.money(t.Amount)} ${t.Currency}`;
  }
  protected date(day: string | null): string {
    const d = parseDay(day);
    return d ? new Date(d.y, d.m - 1, d.d).toLocaleDateString(this.i18n.locale) : '—';
  }

  protected async remove(item: RecurringItem): Promise<void> {
    if (!confirm(this.i18n.t('Delete this mandatory expense? Payments already booked stay.'))) return;
    try {
      await firstValueFrom(this.api.deleteRecurring(item.Id), { defaultValue: null });
      this.notify.showToast(this.i18n.t('Deleted'), 'success');
    } catch (error) {
      this.notify.showError(error, this.i18n.t('Deleting failed'));
    }
    void this.load();
  }

  protected saved(): void {
    this.editing.set(null);
    this.api.notifyChanged();
  }
}

import {
  ChangeDetectionStrategy,
  Component,
  ElementRef,
  computed,
  inject,
  input,
  output,
  signal,
  viewChild,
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
import { emptyForm, inputOf, optionsForKind, QuickAddForm, withKind } from './quick-add-form';
import { SpendingApiService } from './spending-api';
import { CategoryOption, categoryOptions } from './spending-logic';
import { SpendingAccount, TxnKind } from './spending-types';

const SAVED_LIFE_MS = 1500;
export const NOT_BOOKABLE = tk(
  'This account cannot take bookings. Only manual checking and stablecoin accounts can.',
);

/** Books a transaction on one account, from the account's balance dialog. */
@Component({
  selector: 'app-account-txn',
  imports: [FormsModule, TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  styleUrls: ['./spending-forms.css'],
  template: `
    <form class="account-txn" data-test="account-txn" (ngSubmit)="save()" novalidate>
      @if (loaded() && !bookable()) {
        <p class="warning" data-test="account-txn-warning">{{ notBookable | t }}</p>
      }
      <div class="kinds" role="group">
        @for (k of kinds; track k.kind) {
          <button type="button" [class.active]="form().kind === k.kind" (click)="setKind(k.kind)">
            {{ k.label | t }}
          </button>
        }
      </div>
      <label
        >{{ 'Amount' | t }}
        <span class="with-unit"
          ><input
            #amount
            name="amount"
            inputmode="decimal"
            [ngModel]="form().amount"
            (ngModelChange)="patch({ amount: $event })"
          />
          {{ currency() }}</span
        >
      </label>
      @if (form().kind === transfer) {
        <label
          >{{ 'To account' | t }}
          <select
            name="target"
            [ngModel]="form().targetAccountId"
            (ngModelChange)="patch({ targetAccountId: $event })"
          >
            <option [ngValue]="null"></option>
            @for (a of targets(); track a.Id) {
              <option [ngValue]="a.Id">{{ a.WalletName }} / {{ a.Name }} ({{ a.Currency }})</option>
            }
          </select>
        </label>
        @if (differ()) {
          <label
            >{{ 'Amount received' | t }}
            <input
              name="received"
              inputmode="decimal"
              [ngModel]="form().targetAmount"
              (ngModelChange)="patch({ targetAmount: $event })"
          /></label>
        }
      } @else {
        <label
          >{{ 'Category' | t }}
          <select
            name="category"
            [ngModel]="form().categoryId"
            (ngModelChange)="patch({ categoryId: $event })"
          >
            <option [ngValue]="null">{{ '(Other)' | t }}</option>
            @for (o of kindOptions(); track o.Id) {
              <option [ngValue]="o.Id">{{ o.Label }}</option>
            }
          </select>
        </label>
      }
      <label
        >{{ 'Payee' | t }}
        <input
          name="payee"
          maxlength="200"
          [ngModel]="form().payee"
          (ngModelChange)="patch({ payee: $event })"
      /></label>
      <label
        >{{ 'Memo' | t }}
        <input name="memo" maxlength="2000" [ngModel]="form().memo" (ngModelChange)="patch({ memo: $event })"
      /></label>
      <div class="actions">
        <button type="button" (click)="back.emit()">{{ 'Back' | t }}</button>
        <button type="submit" class="primary" [disabled]="!bookable() || saving()">{{ 'Save' | t }}</button>
      </div>
    </form>
  `,
  styles: `
    .account-txn {
      display: grid;
      gap: 0.6rem;
    }
    .account-txn label {
      display: grid;
      gap: 0.2rem;
      font-size: 0.9rem;
    }
    .with-unit {
      display: flex;
      gap: 0.4rem;
      align-items: center;
    }
    .kinds {
      display: flex;
      gap: 0.25rem;
    }
    .kinds button {
      flex: 1;
    }
    .kinds .active,
    .primary {
      background: var(--p-primary-color, #4e79a7);
      color: #fff;
    }
    .warning {
      color: #b35c00;
      margin: 0;
    }
    .actions {
      display: flex;
      justify-content: flex-end;
      gap: 0.5rem;
    }
  `,
})
export class AccountTxnComponent {
  private readonly api = inject(SpendingApiService);
  private readonly notify = inject(NotifyService);
  private readonly i18n = inject(I18nService);
  private readonly alerts = inject(BudgetAlertService);
  private readonly amountInput = viewChild<ElementRef<HTMLInputElement>>('amount');

  /** The account the booking goes to. */
  readonly accountId = input.required<number>();
  /** That account's currency, shown beside the amount. */
  readonly currency = input<string>('');
  /** A booking was saved. */
  readonly saved = output<void>();
  /** The user went back to the balance field. */
  readonly back = output<void>();

  protected readonly notBookable = NOT_BOOKABLE;
  protected readonly transfer = TxnKind.Transfer;
  protected readonly kinds = [
    { kind: TxnKind.Expense, label: tk('Expense') },
    { kind: TxnKind.Income, label: tk('Income') },
    { kind: TxnKind.Transfer, label: tk('Transfer') },
  ];
  protected readonly form = signal<QuickAddForm>(emptyForm({ kind: TxnKind.Expense }));
  protected readonly accounts = signal<SpendingAccount[]>([]);
  private readonly options = signal<CategoryOption[]>([]);
  protected readonly loaded = signal(false);
  protected readonly saving = signal(false);
  protected readonly bookable = computed(() => this.accounts().some((a) => a.Id === this.accountId()));
  protected readonly targets = computed(() => this.accounts().filter((a) => a.Id !== this.accountId()));

  constructor() {
    void this.load();
  }

  protected kindOptions(): CategoryOption[] {
    return optionsForKind(this.options(), this.form().kind);
  }

  protected differ(): boolean {
    const source = this.accounts().find((a) => a.Id === this.accountId());
    const target = this.accounts().find((a) => a.Id === this.form().targetAccountId);
    return !!source && !!target && source.CurrencyId !== target.CurrencyId;
  }

  protected patch(change: Partial<QuickAddForm>): void {
    this.form.update((f) => ({ ...f, ...change }));
  }

  protected setKind(kind: TxnKind): void {
    this.form.update((f) => withKind(f, kind, this.options()));
  }

  private async load(): Promise<void> {
    const lists = await loadBookingLists(this.api, this.notify, this.i18n, false);
    this.accounts.set(lists.accounts ?? []);
    this.options.set(categoryOptions(lists.categories ?? [], (k) => this.i18n.t(k)));
    this.loaded.set(true);
    setTimeout(() => this.amountInput()?.nativeElement.focus());
  }

  protected async save(): Promise<void> {
    if (this.saving()) return;
    const form = { ...this.form(), accountId: this.accountId() };
    const amount = Number(form.amount.trim().replace(',', '.'));
    const received = Number(form.targetAmount.trim().replace(',', '.'));
    const problem = !this.bookable()
      ? NOT_BOOKABLE
      : !(amount > 0)
        ? tk('Enter an amount greater than zero')
        : form.kind === TxnKind.Transfer && form.targetAccountId === null
          ? tk('Choose the target account')
          : form.kind === TxnKind.Transfer && this.differ() && !(received > 0)
            ? tk('Enter the amount received')
            : null;
    if (problem) return this.notify.showToast(this.i18n.t(problem), 'error');
    this.saving.set(true);
    try {
      const result = await firstValueFrom(
        this.api.createTransaction(inputOf(emptyDate(form), this.accounts())),
      );
      this.notify.showToast(this.i18n.t('Saved'), 'success', SAVED_LIFE_MS);
      this.alerts.show(result?.Alerts);
      this.api.notifyChanged();
      this.form.set(emptyForm({ kind: form.kind }));
      this.saved.emit();
    } catch (error) {
      this.notify.showError(
        ledgerErrorText(error, (k, p) => this.i18n.t(k, p)),
        this.i18n.t('Saving the transaction failed'),
      );
    } finally {
      this.saving.set(false);
    }
  }
}

/** Bookings from the balance dialog are dated today. */
function emptyDate(form: QuickAddForm): QuickAddForm {
  return { ...form, date: emptyForm().date };
}

import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  ElementRef,
  effect,
  inject,
  signal,
  untracked,
  viewChild,
} from '@angular/core';
import { FormsModule } from '@angular/forms';
import { DialogModule } from 'primeng/dialog';
import { firstValueFrom } from 'rxjs';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { tk } from '../core/i18n/translate';
import { NotifyService } from '../core/notify.service';
import { BudgetAlertService } from './budget-alerts.service';
import { ledgerErrorText } from './engine-sentences';
import { loadBookingLists } from './booking-lists';
import {
  checkForm,
  currenciesDiffer,
  emptyForm,
  hasInput,
  inputOf,
  LAST_ACCOUNT_KEY,
  optionsForKind,
  PAYEE_CATEGORIES_KEY,
  PAYEE_MEMORY_CAP,
  QuickAddForm,
  SUGGEST_DEBOUNCE_MS,
  withKind,
} from './quick-add-form';
import { SpendingApiService } from './spending-api';
import { categoryOptions, CategoryOption, rememberPayee } from './spending-logic';
import { SpendingAccount, TxnKind } from './spending-types';

const SAVED_LIFE_MS = 1500;

function readPayeeTable(): Record<string, number> {
  try {
    const value: unknown = JSON.parse(localStorage.getItem(PAYEE_CATEGORIES_KEY) ?? '{}');
    return value && typeof value === 'object' && !Array.isArray(value)
      ? (value as Record<string, number>)
      : {};
  } catch {
    return {};
  }
}

/** Books a transaction in a few key strokes, from anywhere (Ctrl+Shift+N). */
@Component({
  selector: 'app-quick-add',
  imports: [FormsModule, DialogModule, TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  styleUrls: ['./spending-forms.css'],
  template: `
    <p-dialog
      [visible]="visible()"
      (visibleChange)="$event ? null : requestClose()"
      [modal]="true"
      [closeOnEscape]="false"
      [draggable]="false"
      [style]="{ width: 'min(480px, 94vw)' }"
      [header]="'Quick add' | t"
    >
      <form class="quick-add" data-test="quick-add" (keydown)="onKey($event)" novalidate>
        <div class="kind-buttons" role="group">
          @for (k of kinds; track k.kind) {
            <button
              type="button"
              [class.active]="form().kind === k.kind"
              [attr.data-test]="'kind-' + k.kind"
              (click)="setKind(k.kind)"
            >
              {{ k.label | t }}
            </button>
          }
        </div>
        <label
          >{{ 'Amount' | t }}
          <input
            #amountInput
            name="amount"
            data-test="qa-amount"
            inputmode="decimal"
            [ngModel]="form().amount"
            (ngModelChange)="patch({ amount: $event })"
        /></label>
        <label
          >{{ 'Account' | t }}
          <select
            name="account"
            data-test="qa-account"
            [ngModel]="form().accountId"
            (ngModelChange)="patch({ accountId: $event })"
          >
            @for (a of accounts(); track a.Id) {
              <option [ngValue]="a.Id">{{ a.WalletName }} / {{ a.Name }} ({{ a.Currency }})</option>
            }
          </select>
        </label>
        @if (form().kind === transfer) {
          <label
            >{{ 'To account' | t }}
            <select
              name="target"
              data-test="qa-target"
              [ngModel]="form().targetAccountId"
              (ngModelChange)="patch({ targetAccountId: $event })"
            >
              <option [ngValue]="null"></option>
              @for (a of accounts(); track a.Id) {
                @if (a.Id !== form().accountId) {
                  <option [ngValue]="a.Id">{{ a.WalletName }} / {{ a.Name }} ({{ a.Currency }})</option>
                }
              }
            </select>
          </label>
          @if (differ()) {
            <label
              >{{ 'Amount received' | t }}
              <input
                name="targetAmount"
                data-test="qa-target-amount"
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
              data-test="qa-category"
              [ngModel]="form().categoryId"
              (ngModelChange)="pickCategory($event)"
            >
              <option [ngValue]="null">{{ '(Other)' | t }}</option>
              @for (o of kindOptions(); track o.Id) {
                <option [ngValue]="o.Id">{{ o.Label }}</option>
              }
            </select>
          </label>
        }
        <label
          >{{ 'Date' | t }}
          <input
            type="date"
            name="date"
            data-test="qa-date"
            [ngModel]="form().date"
            (ngModelChange)="patch({ date: $event })"
        /></label>
        <label
          >{{ 'Payee' | t }}
          <input
            name="payee"
            data-test="qa-payee"
            maxlength="200"
            [ngModel]="form().payee"
            (ngModelChange)="typePayee($event)"
        /></label>
        <label
          >{{ 'Memo' | t }}
          <input
            name="memo"
            data-test="qa-memo"
            maxlength="2000"
            [ngModel]="form().memo"
            (ngModelChange)="patch({ memo: $event })"
        /></label>
        <p class="hint">{{ 'Enter saves, Shift+Enter saves and adds another' | t }}</p>
        <div class="actions">
          <button type="button" data-test="qa-save-new" [disabled]="saving()" (click)="save(true)">
            {{ 'Save & new' | t }}
          </button>
          <button
            type="button"
            class="primary"
            data-test="qa-save"
            [disabled]="saving()"
            (click)="save(false)"
          >
            {{ 'Save' | t }}
          </button>
        </div>
      </form>
    </p-dialog>
  `,
  styles: `
    .quick-add {
      display: grid;
      gap: 0.6rem;
    }
    .quick-add label {
      display: grid;
      gap: 0.2rem;
      font-size: 0.9rem;
    }
    .quick-add input,
    .quick-add select {
      padding: 0.35rem 0.5rem;
      font: inherit;
    }
    .kind-buttons {
      display: flex;
      gap: 0.25rem;
    }
    .kind-buttons button {
      flex: 1;
      padding: 0.35rem;
    }
    .kind-buttons .active {
      background: var(--p-primary-color, #4e79a7);
      color: #fff;
    }
    .hint {
      margin: 0;
      font-size: 0.8rem;
      opacity: 0.7;
    }
    .actions {
      display: flex;
      gap: 0.5rem;
      justify-content: flex-end;
    }
    .actions .primary {
      background: var(--p-primary-color, #4e79a7);
      color: #fff;
    }
  `,
  host: { '(document:keydown)': 'onGlobalKey($event)' },
})
export class QuickAddComponent {
  private readonly api = inject(SpendingApiService);
  private readonly notify = inject(NotifyService);
  private readonly i18n = inject(I18nService);
  private readonly alerts = inject(BudgetAlertService);
  private readonly amountInput = viewChild<ElementRef<HTMLInputElement>>('amountInput');

  protected readonly transfer = TxnKind.Transfer;
  protected readonly kinds = [
    { kind: TxnKind.Expense, label: tk('Expense') },
    { kind: TxnKind.Income, label: tk('Income') },
    { kind: TxnKind.Transfer, label: tk('Transfer') },
  ];
  protected readonly visible = signal(false);
  protected readonly saving = signal(false);
  protected readonly form = signal<QuickAddForm>(emptyForm());
  protected readonly accounts = signal<SpendingAccount[]>([]);
  private readonly options = signal<CategoryOption[]>([]);
  private suggestTimer: ReturnType<typeof setTimeout> | undefined;
  private lastAsked = '';

  constructor() {
    this.alerts.connect();
    effect(() => {
      const request = this.api.quickAdd();
      if (request) untracked(() => void this.open(request.request.kind, request.request.accountId));
    });
    inject(DestroyRef).onDestroy(() => clearTimeout(this.suggestTimer));
  }

  protected kindOptions(): CategoryOption[] {
    return optionsForKind(this.options(), this.form().kind);
  }

  protected differ(): boolean {
    return currenciesDiffer(this.form(), this.accounts());
  }

  protected patch(change: Partial<QuickAddForm>): void {
    this.form.update((f) => ({ ...f, ...change }));
  }

  protected setKind(kind: TxnKind): void {
    this.form.update((f) => withKind(f, kind, this.options()));
  }

  protected pickCategory(id: number | null): void {
    this.patch({ categoryId: id, touched: true });
  }

  protected typePayee(payee: string): void {
    this.patch({ payee });
    clearTimeout(this.suggestTimer);
    this.suggestTimer = setTimeout(() => void this.suggest(), SUGGEST_DEBOUNCE_MS);
  }

  private async suggest(): Promise<void> {
    const payee = this.form().payee.trim();
    if (!payee || payee === this.lastAsked) return;
    this.lastAsked = payee;
    let suggested: number | null = null;
    try {
      suggested = (await firstValueFrom(this.api.suggest(payee), { defaultValue: null }))?.CategoryId ?? null;
    } catch {
      suggested = null;
    }
    const f = this.form();
    if (f.touched || f.kind === TxnKind.Transfer || f.payee.trim() !== payee) return;
    const remembered = readPayeeTable()[payee.toLowerCase()] ?? null;
    const offered = new Set(this.kindOptions().map((o) => o.Id));
    const pick = [suggested, remembered].find((id) => id !== null && offered.has(id));
    if (pick !== undefined && pick !== null) this.patch({ categoryId: pick });
  }

  protected onGlobalKey(event: KeyboardEvent): void {
    if (event.ctrlKey && event.shiftKey && !event.altKey && event.key.toLowerCase() === 'n') {
      event.preventDefault();
      event.stopPropagation();
      if (!this.visible()) void this.open();
      return;
    }
    if (event.key === 'Escape' && this.visible()) {
      event.preventDefault();
      this.requestClose();
    }
  }

  protected onKey(event: KeyboardEvent): void {
    if (event.key !== 'Enter' || event.ctrlKey || event.altKey || event.isComposing) return;
    if ((event.target as HTMLElement | null)?.tagName === 'BUTTON') return;
    event.preventDefault();
    void this.save(event.shiftKey);
  }

  protected requestClose(): void {
    if (
      hasInput(this.form()) &&
      !confirm(this.i18n.t('Discard this transaction? What you entered is not saved.'))
    )
      return;
    this.visible.set(false);
  }

  private async open(kind?: TxnKind, accountId?: number): Promise<void> {
    if (this.visible()) return;
    const previous = this.form();
    const lastAccount = Number(localStorage.getItem(LAST_ACCOUNT_KEY)) || null;
    const form = emptyForm({ ...previous, accountId: previous.accountId ?? lastAccount });
    if (kind) form.kind = kind;
    if (accountId) form.accountId = accountId;
    this.form.set(form);
    this.lastAsked = '';
    this.visible.set(true);
    await this.loadLists();
    const accounts = this.accounts();
    if (accounts.length && !accounts.some((a) => a.Id === this.form().accountId))
      this.patch({ accountId: accounts[0].Id });
    setTimeout(() => {
      const input = this.amountInput()?.nativeElement;
      input?.focus();
      input?.select();
    });
  }

  private async loadLists(): Promise<void> {
    const lists = await loadBookingLists(this.api, this.notify, this.i18n, false);
    if (lists.accounts) this.accounts.set(lists.accounts);
    if (lists.categories) this.options.set(categoryOptions(lists.categories, (k) => this.i18n.t(k)));
  }

  protected async save(andNew: boolean): Promise<void> {
    if (this.saving()) return;
    const form = this.form();
    const problem = checkForm(form, this.accounts());
    if (problem) {
      this.notify.showToast(this.i18n.t(problem), 'error');
      return;
    }
    const input = inputOf(form, this.accounts());
    this.saving.set(true);
    try {
      const result = await firstValueFrom(this.api.createTransaction(input));
      this.remember(input.AccountId, input.Payee, input.CategoryId);
      this.notify.showToast(this.i18n.t('Saved'), 'success', SAVED_LIFE_MS);
      this.alerts.show(result?.Alerts);
      this.api.notifyChanged();
      if (andNew) {
        this.form.set(emptyForm(form));
        this.lastAsked = '';
        setTimeout(() => this.amountInput()?.nativeElement.focus());
      } else this.visible.set(false);
    } catch (error) {
      this.notify.showError(
        ledgerErrorText(error, (k, p) => this.i18n.t(k, p)),
        this.i18n.t('Saving the transaction failed'),
      );
    } finally {
      this.saving.set(false);
    }
  }

  private remember(accountId: number | null, payee: string | null, categoryId: number | null): void {
    try {
      if (accountId !== null) localStorage.setItem(LAST_ACCOUNT_KEY, String(accountId));
      if (payee && categoryId !== null)
        localStorage.setItem(
          PAYEE_CATEGORIES_KEY,
          JSON.stringify(rememberPayee(readPayeeTable(), payee, categoryId, PAYEE_MEMORY_CAP)),
        );
    } catch {
      // Storage full or blocked: the booking itself is saved.
    }
  }
}

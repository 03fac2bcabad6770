import {
  ChangeDetectionStrategy,
  Component,
  effect,
  inject,
  input,
  output,
  signal,
  untracked,
} from '@angular/core';
import { FormsModule } from '@angular/forms';
import { TableLazyLoadEvent, TableModule } from 'primeng/table';
import { firstValueFrom } from 'rxjs';
import { ApiError } from '../core/api-error';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { NotifyService } from '../core/notify.service';
import { BudgetAlertService } from './budget-alerts.service';
import { ledgerErrorText } from './engine-sentences';
import { StatementImportApiService } from './import/import-api';
import { SpendingApiService } from './spending-api';
import { CategoryOption, categoryKindFor, prepareUpdate } from './spending-logic';
import { moneyNumber } from './spending-money';
import {
  SpendingAccount,
  SpendingTransaction,
  TransactionFilters,
  TxnKind,
  TxnStatus,
} from './spending-types';

export const PAGE_SIZES = [25, 50, 100, 200];

interface Draft {
  OccurredOn: string;
  Payee: string;
  CategoryId: number | null;
  Amount: string;
  Memo: string;
}

/** The ledger itself: booked transactions, paged by the engine, edited row by row. */
@Component({
  selector: 'app-ledger-grid',
  imports: [FormsModule, TableModule, TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  styleUrls: ['./spending-forms.css'],
  template: `
    <p-table
      [value]="rows()"
      [lazy]="true"
      [paginator]="true"
      [rows]="take()"
      [first]="first()"
      [totalRecords]="total()"
      [rowsPerPageOptions]="pageSizes"
      [loading]="loading()"
      dataKey="Id"
      (onLazyLoad)="load($event)"
      styleClass="p-datatable-sm"
    >
      <ng-template #header>
        <tr>
          <th>{{ 'Date' | t }}</th>
          <th>{{ 'Payee' | t }}</th>
          <th>{{ 'Category' | t }}</th>
          <th>{{ 'Account' | t }}</th>
          <th class="num">{{ 'Amount' | t }}</th>
          <th class="num">USD</th>
          <th>{{ 'Memo' | t }}</th>
          <th></th>
        </tr>
      </ng-template>
      <ng-template #body let-row>
        @let editing = editingId() === row.Id;
        <tr [class.voided]="row.Voided" [attr.data-test]="'txn-' + row.Id">
          @if (editing) {
            @let d = draft()!;
            <td>
              <input
                type="date"
                data-test="edit-date"
                [ngModel]="d.OccurredOn"
                (ngModelChange)="patch({ OccurredOn: $event })"
              />
            </td>
            <td>
              <input data-test="edit-payee" [ngModel]="d.Payee" (ngModelChange)="patch({ Payee: $event })" />
            </td>
            <td>
              <select
                data-test="edit-category"
                [disabled]="row.Kind === transfer"
                [ngModel]="d.CategoryId"
                (ngModelChange)="patch({ CategoryId: $event })"
              >
                <option [ngValue]="null">
                  {{ row.Kind === transfer ? ('Transfer' | t) : ('(Other)' | t) }}
                </option>
                @for (o of editOptions(row); track o.Id) {
                  <option [ngValue]="o.Id">{{ o.Label }}</option>
                }
              </select>
            </td>
            <td>{{ row.AccountName }}</td>
            <td class="num">
              <input
                data-test="edit-amount"
                inputmode="decimal"
                [ngModel]="d.Amount"
                (ngModelChange)="patch({ Amount: $event })"
              />
            </td>
            <td class="num">{{ usd(row.AmountBase) }}</td>
            <td>
              <input data-test="edit-memo" [ngModel]="d.Memo" (ngModelChange)="patch({ Memo: $event })" />
            </td>
            <td class="row-actions">
              <button type="button" data-test="edit-save" [disabled]="saving()" (click)="saveEdit(row)">
                {{ 'Save' | t }}
              </button>
              <button type="button" (click)="cancelEdit()">{{ 'Cancel' | t }}</button>
            </td>
          } @else {
            <td>{{ row.OccurredOn }}</td>
            <td>{{ row.Payee }}</td>
            <td>
              @if (row.Kind === transfer) {
                {{ 'Transfer' | t }} → {{ row.TargetAccountName }}
              } @else if (optionById().get(row.CategoryId); as o) {
                <span class="swatch" [style.background]="o.Color"></span>{{ o.Label }}
              }
            </td>
            <td>{{ row.AccountName }}</td>
            <td class="num" [class.positive]="row.Kind === income" [class.negative]="row.Kind === expense">
              {{ signed(row) }} {{ row.Currency }}
            </td>
            <td class="num" data-test="txn-usd">{{ usd(row.AmountBase) }}</td>
            <td>{{ row.Memo }}</td>
            <td class="row-actions">
              @if (!row.Voided && row.Status === booked) {
                <button type="button" data-test="txn-edit" (click)="startEdit(row)">{{ 'Edit' | t }}</button>
                @if (voidingId() !== row.Id) {
                  <button type="button" data-test="txn-void" (click)="voidRow(row)">{{ 'Void' | t }}</button>
                }
              }
              @if (!row.Voided && row.Payee) {
                <button type="button" data-test="txn-rule" (click)="createRule(row)">
                  {{ 'Create rule from this' | t }}
                </button>
              }
            </td>
          }
        </tr>
      </ng-template>
      <ng-template #emptymessage>
        <tr>
          <td colspan="8">{{ 'No transactions.' | t }}</td>
        </tr>
      </ng-template>
    </p-table>
  `,
  styles: `
    .num {
      text-align: right;
      white-space: nowrap;
    }
    .positive {
      color: #198754;
    }
    .negative {
      color: #dc3545;
    }
    .voided td {
      opacity: 0.5;
      text-decoration: line-through;
    }
    .swatch {
      display: inline-block;
      width: 0.7rem;
      height: 0.7rem;
      border-radius: 50%;
      margin-right: 0.35rem;
    }
    .row-actions {
      white-space: nowrap;
    }
    td input,
    td select {
      width: 100%;
      min-width: 5rem;
    }
  `,
})
export class LedgerGridComponent {
  private readonly api = inject(SpendingApiService);
  private readonly rulesApi = inject(StatementImportApiService);
  private readonly notify = inject(NotifyService);
  private readonly i18n = inject(I18nService);
  private readonly alerts = inject(BudgetAlertService);

  /** The filters of the page; a change starts again at the first page. */
  readonly filters = input.required<TransactionFilters>();
  readonly accounts = input<SpendingAccount[]>([]);
  /** Every category option, archived ones included. */
  readonly options = input<CategoryOption[]>([]);
  readonly optionById = input<Map<number | null, CategoryOption>>(new Map());
  /** A booking was edited or voided. */
  readonly changed = output<void>();

  protected readonly pageSizes = PAGE_SIZES;
  protected readonly transfer = TxnKind.Transfer;
  protected readonly income = TxnKind.Income;
  protected readonly expense = TxnKind.Expense;
  protected readonly booked = TxnStatus.Booked;
  protected readonly rows = signal<SpendingTransaction[]>([]);
  protected readonly total = signal(0);
  protected readonly first = signal(0);
  protected readonly take = signal(50);
  protected readonly loading = signal(false);
  protected readonly editingId = signal<number | null>(null);
  protected readonly draft = signal<Draft | null>(null);
  protected readonly saving = signal(false);
  protected readonly voidingId = signal<number | null>(null);
  private readonly byId = new Map<number, SpendingTransaction>();
  private requestSeq = 0;
  private ready = false;

  constructor() {
    // New filters start again at the first page; a change elsewhere reloads the page on screen.
    let shownFilters: TransactionFilters | null = null;
    effect(() => {
      const filters = this.filters();
      this.api.changed();
      untracked(() => {
        const fresh = filters !== shownFilters;
        shownFilters = filters;
        if (!this.ready) return;
        void (fresh ? this.fetch(0, this.take()) : this.refresh());
      });
    });
  }

  /** Loads the page at the current position again. */
  async refresh(): Promise<void> {
    await this.fetch(this.first(), this.take());
  }

  protected load(event: TableLazyLoadEvent): void {
    this.ready = true;
    void this.fetch(event.first ?? 0, event.rows ?? 50);
  }

  private async fetch(first: number, take: number): Promise<void> {
    const seq = ++this.requestSeq;
    this.first.set(first);
    this.take.set(take);
    this.loading.set(true);
    const f = this.filters();
    try {
      const page = await firstValueFrom(
        this.api.transactions({ ...f, text: f.text?.trim() || null, status: TxnStatus.Booked }, first, take),
        { defaultValue: null },
      );
      if (seq !== this.requestSeq) return;
      this.rows.set(page?.Items ?? []);
      this.total.set(page?.Total ?? 0);
    } catch (error) {
      if (seq !== this.requestSeq) return;
      this.notify.showError(error, this.i18n.t('Loading transactions failed'));
      this.rows.set([]);
      this.total.set(0);
    } finally {
      if (seq === this.requestSeq) this.loading.set(false);
    }
    this.byId.clear();
    for (const row of this.rows()) this.byId.set(row.Id, row);
  }

  protected signed(row: SpendingTransaction): string {
    const n = moneyNumber(row.Amount).toFixed(2);
    if (row.Kind === TxnKind.Income) return `+${n}`;
    if (row.Kind === TxnKind.Expense) return `−${n}`;
    return n;
  }

  protected usd(value: SpendingTransaction['AmountBase']): string {
    return moneyNumber(value).toLocaleString('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
  }

  protected editOptions(row: SpendingTransaction): CategoryOption[] {
    const kind = categoryKindFor(row.Kind);
    return this.options().filter((o) => o.Kind === kind && (!o.Archived || o.Id === row.CategoryId));
  }

  protected startEdit(row: SpendingTransaction): void {
    this.editingId.set(row.Id);
    this.draft.set({
      OccurredOn: row.OccurredOn,
      Payee: row.Payee ?? '',
      CategoryId: row.CategoryId,
      Amount: String(row.Amount),
      Memo: row.Memo ?? '',
    });
  }

  protected cancelEdit(): void {
    this.editingId.set(null);
    this.draft.set(null);
  }

  protected patch(change: Partial<Draft>): void {
    this.draft.update((d) => (d ? { ...d, ...change } : d));
  }

  protected async saveEdit(row: SpendingTransaction): Promise<void> {
    const d = this.draft();
    const loaded = this.byId.get(row.Id);
    if (!d || !loaded || this.saving()) return;
    if (!/^\d{4}-\d{2}-\d{2}$/.test(d.OccurredOn))
      return this.notify.showToast(this.i18n.t('Enter a date'), 'error');
    if (d.Amount.trim() === '') return this.notify.showToast(this.i18n.t('Enter an amount'), 'error');
    if (!(Number(d.Amount.replace(',', '.')) > 0))
      return this.notify.showToast(this.i18n.t('Enter an amount greater than zero'), 'error');
    const changes: Partial<SpendingTransaction> = {};
    if (d.OccurredOn !== loaded.OccurredOn) changes.OccurredOn = d.OccurredOn;
    if (d.Payee !== (loaded.Payee ?? '')) changes.Payee = d.Payee;
    if (d.Memo !== (loaded.Memo ?? '')) changes.Memo = d.Memo;
    if (d.CategoryId !== loaded.CategoryId) changes.CategoryId = d.CategoryId;
    if (moneyNumber(d.Amount.replace(',', '.')) !== moneyNumber(loaded.Amount))
      changes.Amount = d.Amount.replace(',', '.');
    this.saving.set(true);
    try {
      const result = await firstValueFrom(this.api.updateTransaction(row.Id, prepareUpdate(loaded, changes)));
      this.alerts.show(result?.Alerts);
      this.cancelEdit();
      this.changed.emit();
      await this.refresh();
    } catch (error) {
      const unreachable = error instanceof ApiError && error.status === 0;
      this.notify.showError(
        unreachable
          ? this.i18n.t('Server unreachable — not saved')
          : ledgerErrorText(error, (k, p) => this.i18n.t(k, p)),
        this.i18n.t('Saving the transaction failed'),
      );
    } finally {
      this.saving.set(false);
    }
  }

  protected async createRule(row: SpendingTransaction): Promise<void> {
    try {
      await firstValueFrom(this.rulesApi.ruleFromTransaction(row.Id));
      this.notify.showToast(this.i18n.t('Rule created. Edit it under Import → Rules.'), 'success');
    } catch (error) {
      this.notify.showError(error, this.i18n.t('Creating the rule failed'));
    }
  }

  protected async voidRow(row: SpendingTransaction): Promise<void> {
    if (!confirm(this.i18n.t('Void this transaction? It stays in the list but no longer counts.'))) return;
    this.voidingId.set(row.Id);
    try {
      await firstValueFrom(this.api.voidTransaction(row.Id));
      this.notify.showToast(this.i18n.t('Transaction voided'), 'success');
      this.api.notifyChanged();
    } catch (error) {
      this.notify.showError(
        ledgerErrorText(error, (k, p) => this.i18n.t(k, p)),
        this.i18n.t('Voiding failed'),
      );
    } finally {
      this.voidingId.set(null);
    }
  }
}

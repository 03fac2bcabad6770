import { ChangeDetectionStrategy, Component, computed, inject, input, output } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { TableModule } from 'primeng/table';
import { I18nService } from '../../core/i18n/i18n.service';
import { TPipe } from '../../core/i18n/pipes';
import type { CategoryOption } from '../spending-logic';
import { moneyNumber } from '../spending-money';
import { CategoryKind } from '../spending-types';
import type { PreviewRow } from './import-api';
import { duplicateText, includeAll, includeNone, PREVIEW_PAGE_ROWS, selection } from './import-logic';

/** The previewed rows: the user picks which to import and their categories. */
@Component({
  selector: 'app-preview-grid',
  imports: [FormsModule, TableModule, TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  styleUrls: ['../spending-forms.css'],
  template: `
    <div class="grid-head">
      <strong data-test="preview-summary">{{
        '{included} of {total} rows selected, {duplicates} duplicates' | t: summary()
      }}</strong>
      <span class="spacer"></span>
      <button type="button" data-test="include-all" (click)="rowsChange.emit(all(rows()))">
        {{ 'Include all' | t }}
      </button>
      <button type="button" data-test="include-none" (click)="rowsChange.emit(none(rows()))">
        {{ 'Include none' | t }}
      </button>
      <button
        type="button"
        class="primary"
        data-test="commit"
        [disabled]="committing() || summary().included === 0"
        (click)="commit.emit()"
      >
        {{ 'Import {n} rows' | t: { n: summary().included } }}
      </button>
    </div>
    <p-table
      [value]="indexed()"
      [paginator]="indexed().length > pageRows"
      [rows]="pageRows"
      dataKey="index"
      styleClass="p-datatable-sm"
      data-test="preview-grid"
    >
      <ng-template #header>
        <tr>
          <th>{{ 'Include' | t }}</th>
          <th>{{ 'Date' | t }}</th>
          <th class="num">{{ 'Amount' | t }}</th>
          <th>{{ 'Payee' | t }}</th>
          <th>{{ 'Memo' | t }}</th>
          <th>{{ 'Category' | t }}</th>
        </tr>
      </ng-template>
      <ng-template #body let-item>
        @let row = item.row;
        <tr data-test="preview-row" [class.excluded]="!row.Include">
          <td>
            <input
              type="checkbox"
              data-test="row-include"
              [ngModel]="row.Include"
              (ngModelChange)="change(item.index, { Include: $event })"
            />
          </td>
          <td>{{ row.OccurredOn }}</td>
          <td class="num" [class.negative]="amount(row) < 0" [class.positive]="amount(row) > 0">
            {{ money(row.Amount) }}
          </td>
          <td>
            {{ row.Payee }}
            @if (row.Duplicate) {
              <span class="badge dup" data-test="badge-duplicate" [title]="reason(row)">{{
                'Duplicate' | t
              }}</span>
            } @else if (row.PossibleDuplicate) {
              <span class="badge maybe" data-test="badge-possible" [title]="reason(row)">{{
                'Possible duplicate' | t
              }}</span>
            }
            @if (row.Duplicate || row.PossibleDuplicate) {
              <div class="reason">{{ reason(row) }}</div>
            }
          </td>
          <td>{{ row.Memo }}</td>
          <td>
            <select
              data-test="row-category"
              [ngModel]="row.CategoryId"
              (ngModelChange)="change(item.index, { CategoryId: $event })"
            >
              <option [ngValue]="null">{{ '(uncategorized)' | t }}</option>
              @for (o of amount(row) < 0 ? expenseOptions() : incomeOptions(); track o.Id) {
                <option [ngValue]="o.Id">{{ o.Label }}</option>
              }
            </select>
          </td>
        </tr>
      </ng-template>
    </p-table>
  `,
  styles: `
    .grid-head {
      display: flex;
      gap: 0.5rem;
      align-items: center;
      flex-wrap: wrap;
      margin-bottom: 0.5rem;
    }
    .spacer {
      flex: 1;
    }
    .num {
      text-align: right;
      white-space: nowrap;
    }
    .negative {
      color: var(--app-negative, #c0392b);
    }
    .positive {
      color: var(--app-positive, #2e7d32);
    }
    .excluded td {
      opacity: 0.55;
    }
    .badge {
      display: inline-block;
      margin-left: 0.4rem;
      padding: 0 0.4rem;
      border-radius: 999px;
      font-size: 0.75rem;
      color: #fff;
    }
    .dup {
      background: #c0392b;
    }
    .maybe {
      background: #d68910;
    }
    .reason {
      font-size: 0.75rem;
      opacity: 0.75;
    }
  `,
})
export class PreviewGridComponent {
  private readonly i18n = inject(I18nService);

  readonly rows = input<PreviewRow[]>([]);
  readonly options = input<CategoryOption[]>([]);
  readonly committing = input(false);
  readonly rowsChange = output<PreviewRow[]>();
  readonly commit = output<void>();

  protected readonly pageRows = PREVIEW_PAGE_ROWS;
  protected readonly indexed = computed(() => this.rows().map((row, index) => ({ index, row })));
  protected readonly summary = computed(() => selection(this.rows()));
  protected readonly expenseOptions = computed(() =>
    this.options().filter((o) => o.Kind === CategoryKind.Expense),
  );
  protected readonly incomeOptions = computed(() =>
    this.options().filter((o) => o.Kind === CategoryKind.Income),
  );
  protected readonly all = includeAll;
  protected readonly none = includeNone;

  protected amount(row: PreviewRow): number {
    return moneyNumber(row.Amount);
  }

  protected money(value: string): string {
    return moneyNumber(value).toLocaleString(this.i18n.locale, {
      minimumFractionDigits: 2,
      maximumFractionDigits: 2,
    });
  }

  protected reason(row: PreviewRow): string {
    return duplicateText(row, (k, p) => this.i18n.t(k, p));
  }

  protected change(index: number, patch: Partial<PreviewRow>): void {
    this.rowsChange.emit(this.rows().map((r, i) => (i === index ? { ...r, ...patch } : r)));
  }
}

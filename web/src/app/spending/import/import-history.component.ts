import { ChangeDetectionStrategy, Component, input, output } from '@angular/core';
import { TPipe } from '../../core/i18n/pipes';
import type { SpendingAccount } from '../spending-types';
import type { ImportBatch } from './import-api';
import { importedAt } from './import-logic';

/** The import batches, newest first, each undoable once. */
@Component({
  selector: 'app-import-history',
  imports: [TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  styleUrls: ['../spending-forms.css'],
  template: `
    <h3>{{ 'Import history' | t }}</h3>
    <table class="history" data-test="import-history">
      <thead>
        <tr>
          <th>{{ 'Imported' | t }}</th>
          <th>{{ 'File' | t }}</th>
          <th>{{ 'Format' | t }}</th>
          <th>{{ 'Account' | t }}</th>
          <th class="num">{{ 'Imported rows' | t }}</th>
          <th class="num">{{ 'Duplicates' | t }}</th>
          <th class="num">{{ 'Total' | t }}</th>
          <th>{{ 'Undone' | t }}</th>
          <th></th>
        </tr>
      </thead>
      <tbody>
        @for (b of batches(); track b.Id) {
          <tr [attr.data-test]="'batch-' + b.Id" [class.undone]="b.Undone">
            <td>{{ when(b.CreatedUtc) }}</td>
            <td>{{ b.FileName }}</td>
            <td>{{ b.Format }}</td>
            <td>{{ accountName(b.AccountId) }}</td>
            <td class="num">{{ b.RowsImported }}</td>
            <td class="num">{{ b.RowsDuplicate }}</td>
            <td class="num">{{ b.RowsTotal }}</td>
            <td>{{ (b.Undone ? 'Yes' : 'No') | t }}</td>
            <td>
              @if (!b.Undone && undoingId() !== b.Id) {
                <button
                  type="button"
                  data-test="batch-undo"
                  [disabled]="undoingId() !== null"
                  (click)="undo.emit(b)"
                >
                  {{ 'Undo' | t }}
                </button>
              }
            </td>
          </tr>
        } @empty {
          <tr>
            <td colspan="9">{{ 'No imports yet.' | t }}</td>
          </tr>
        }
      </tbody>
    </table>
  `,
  styles: `
    .history {
      width: 100%;
      border-collapse: collapse;
      font-size: 0.9rem;
    }
    .history th,
    .history td {
      text-align: left;
      padding: 0.3rem 0.5rem;
      border-bottom: 1px solid var(--app-border);
    }
    .num {
      text-align: right !important;
    }
    .undone {
      opacity: 0.55;
    }
  `,
})
export class ImportHistoryComponent {
  /** Batches, newest first. */
  readonly batches = input<ImportBatch[]>([]);
  readonly accounts = input<SpendingAccount[]>([]);
  /** The batch being undone. */
  readonly undoingId = input<number | null>(null);
  readonly undo = output<ImportBatch>();

  protected when(utc: string): string {
    return importedAt(utc);
  }

  protected accountName(id: number): string {
    const a = this.accounts().find((x) => x.Id === id);
    return a ? `${a.WalletName} / ${a.Name}` : String(id);
  }
}

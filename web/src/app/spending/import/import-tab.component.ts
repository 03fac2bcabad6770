import { ChangeDetectionStrategy, Component, computed, inject, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { firstValueFrom } from 'rxjs';
import { I18nService } from '../../core/i18n/i18n.service';
import { TPipe } from '../../core/i18n/pipes';
import { NotifyService } from '../../core/notify.service';
import { BudgetAlertService } from '../budget-alerts.service';
import { loadBookingLists } from '../booking-lists';
import { SpendingApiService } from '../spending-api';
import { categoryOptions } from '../spending-logic';
import { BudgetAlert, SpendingAccount, SpendingCategory } from '../spending-types';
import {
  ImportBatch,
  ImportProfile,
  PreviewRow,
  StatementContent,
  StatementImportApiService,
  StatementPreview,
} from './import-api';
import { ImportHistoryComponent } from './import-history.component';
import {
  committedRow,
  editedProfile,
  fileProblem,
  fileWarnings,
  MAX_STATEMENT_MB,
  skippedHeading,
  sortedBatches,
  statementContent,
} from './import-logic';
import { MappingPanelComponent } from './mapping-panel.component';
import { skippedReasons } from './skipped-reasons';
import { PreviewGridComponent } from './preview-grid.component';

/** A statement from file to ledger: account, file, mapping, preview, commit; and the history with undo. */
@Component({
  selector: 'app-import-tab',
  imports: [FormsModule, TPipe, MappingPanelComponent, PreviewGridComponent, ImportHistoryComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  styleUrls: ['../spending-forms.css'],
  templateUrl: './import-tab.component.html',
  styles: `
    .import-tab {
      display: grid;
      gap: 1rem;
    }
    .toolbar {
      display: flex;
      flex-wrap: wrap;
      gap: 0.75rem;
      align-items: end;
    }
    .toolbar label {
      display: grid;
      gap: 0.2rem;
      font-size: 0.85rem;
    }
    .lead {
      margin: 0;
      opacity: 0.8;
    }
    .file-name {
      font-weight: 600;
    }
    .alert {
      border-radius: 8px;
      padding: 0.6rem 0.9rem;
      border: 1px solid;
    }
    .alert.warn {
      background: rgba(214, 137, 16, 0.12);
      border-color: #d68910;
    }
    .alert.error {
      background: rgba(192, 57, 43, 0.12);
      border-color: #c0392b;
    }
    .alert ul {
      margin: 0.3rem 0;
      max-height: 12rem;
      overflow: auto;
    }
    .hidden-input {
      display: none;
    }
  `,
})
export class ImportTabComponent {
  private readonly spending = inject(SpendingApiService);
  private readonly api = inject(StatementImportApiService);
  private readonly notify = inject(NotifyService);
  private readonly i18n = inject(I18nService);
  private readonly alerts = inject(BudgetAlertService);

  protected readonly accounts = signal<SpendingAccount[]>([]);
  protected readonly categories = signal<SpendingCategory[]>([]);
  protected readonly options = computed(() => categoryOptions(this.categories(), (k) => this.i18n.t(k)));
  protected readonly accountId = signal<number | null>(null);
  protected readonly profile = signal<ImportProfile | null>(null);
  protected readonly preview = signal<StatementPreview | null>(null);
  protected readonly rows = signal<PreviewRow[]>([]);
  protected readonly fileName = signal<string | null>(null);
  private content: StatementContent | null = null;
  protected readonly previewing = signal(false);
  protected readonly committing = signal(false);
  protected readonly batches = signal<ImportBatch[]>([]);
  protected readonly undoingId = signal<number | null>(null);
  protected readonly isDelimited = computed(() => this.preview()?.Format === 'CSV');
  protected readonly nothingRead = computed(() => (this.preview()?.Rows.length ?? 0) === 0);
  protected readonly warnings = computed(() => {
    const p = this.preview();
    return p ? fileWarnings(p, (k, params) => this.i18n.t(k, params)) : [];
  });
  protected readonly skippedReasons = computed(() => {
    const p = this.preview();
    return p ? skippedReasons(p, (k, params) => this.i18n.t(k, params)) : [];
  });
  protected readonly skippedText = computed(() =>
    skippedHeading(this.preview()?.RowsSkipped ?? 0, (k, p) => this.i18n.t(k, p)),
  );

  constructor() {
    void this.start();
  }

  private async start(): Promise<void> {
    const lists = await loadBookingLists(this.spending, this.notify, this.i18n, false);
    this.accounts.set(lists.accounts ?? []);
    this.categories.set(lists.categories ?? []);
    if (this.accountId() === null && this.accounts().length) void this.chooseAccount(this.accounts()[0].Id);
    void this.loadHistory();
  }

  protected async chooseAccount(id: number): Promise<void> {
    this.accountId.set(id);
    this.profile.set(null);
    this.preview.set(null);
    this.rows.set([]);
    try {
      const stored = await firstValueFrom(this.api.profile(id), { defaultValue: null });
      if (this.accountId() === id) this.profile.set(stored);
    } catch {
      // No stored profile: the engine guesses one from the file.
    }
  }

  protected async fileChosen(input: HTMLInputElement): Promise<void> {
    const file = input.files?.[0];
    input.value = '';
    if (!file) return;
    const problem = fileProblem(file.name, file.size);
    if (problem === 'unsupported')
      return this.notify.showToast(
        this.i18n.t('{file} is not a supported statement. Choose a CSV, OFX, QFX, QIF or TXT file.', {
          file: file.name,
        }),
        'warning',
      );
    if (problem === 'too_large')
      return this.notify.showToast(
        this.i18n.t('{file} is larger than {size} MB. Split the statement into smaller files.', {
          file: file.name,
          size: MAX_STATEMENT_MB,
        }),
        'warning',
      );
    let content: StatementContent;
    try {
      content = statementContent(new Uint8Array(await file.arrayBuffer()));
    } catch {
      return this.notify.showToast(this.i18n.t('Reading {file} failed', { file: file.name }), 'error');
    }
    this.fileName.set(file.name);
    this.content = content;
    await this.runPreview();
  }

  protected async runPreview(): Promise<void> {
    const accountId = this.accountId();
    const fileName = this.fileName();
    if (accountId === null || !fileName || !this.content) return;
    this.previewing.set(true);
    try {
      const answer = await firstValueFrom(
        this.api.preview({ AccountId: accountId, FileName: fileName, Profile: this.profile() }, this.content),
      );
      this.preview.set(answer);
      this.rows.set(answer.Rows.map((r) => ({ ...r })));
      if (answer.Format === 'CSV') this.profile.set(editedProfile(answer.Profile, this.profile(), accountId));
      if (!answer.Rows.length)
        this.notify.showToast(
          this.i18n.t(
            answer.RowsSkipped > 0
              ? 'Nothing was read from this file: every line was skipped. The reasons are listed under the preview.'
              : 'No rows were recognised. Check the column mapping.',
          ),
          'warning',
        );
    } catch (error) {
      this.notify.showError(error, this.i18n.t('Preview failed'));
    } finally {
      this.previewing.set(false);
    }
  }

  protected async commit(): Promise<void> {
    const accountId = this.accountId();
    const preview = this.preview();
    if (accountId === null || !preview || this.committing()) return;
    this.committing.set(true);
    try {
      const result = await firstValueFrom(
        this.api.commit({
          AccountId: accountId,
          FileName: preview.FileName || this.fileName() || '',
          Format: preview.Format,
          Profile: preview.Format === 'CSV' ? this.profile() : null,
          Rows: this.rows().map(committedRow),
        }),
      );
      this.notify.showToast(
        this.i18n.t('Imported {imported} of {total} rows ({duplicates} duplicates skipped)', {
          imported: result.RowsImported,
          total: result.RowsTotal,
          duplicates: result.RowsDuplicate,
        }),
        'success',
      );
      this.alerts.show((result.Alerts ?? []) as BudgetAlert[]);
      this.preview.set(null);
      this.rows.set([]);
      this.content = null;
      this.fileName.set(null);
      void this.loadHistory();
      this.spending.notifyChanged();
    } catch (error) {
      this.notify.showError(error, this.i18n.t('Import failed'));
    } finally {
      this.committing.set(false);
    }
  }

  private async loadHistory(): Promise<void> {
    try {
      this.batches.set(sortedBatches((await firstValueFrom(this.api.batches(), { defaultValue: [] })) ?? []));
    } catch (error) {
      this.notify.showError(error, this.i18n.t('Loading the import history failed'));
    }
  }

  protected async undo(batch: ImportBatch): Promise<void> {
    if (this.undoingId() !== null) return;
    if (
      !confirm(
        this.i18n.t('Undo the import of {file}? Its {n} transactions are removed.', {
          file: batch.FileName,
          n: batch.RowsImported,
        }),
      )
    )
      return;
    this.undoingId.set(batch.Id);
    try {
      await firstValueFrom(this.api.undo(batch.Id));
      this.notify.showToast(this.i18n.t('Import undone'), 'success');
      await this.loadHistory();
      this.spending.notifyChanged();
    } catch (error) {
      this.notify.showError(error, this.i18n.t('Undo failed'));
    } finally {
      this.undoingId.set(null);
    }
  }
}

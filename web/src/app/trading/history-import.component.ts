import { ChangeDetectionStrategy, Component, inject, output, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { firstValueFrom } from 'rxjs';
import { ButtonModule } from 'primeng/button';
import { EntitiesService } from '../core/entities.service';
import { EntityType } from '../core/entity-type';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { NotifyService } from '../core/notify.service';
import { DealsService } from './deals-api';
import { historyProblemText } from './history-problems';
import type { ImportProblem, ImportResult } from './trading-types';

interface AccountOption {
  Id: number;
  Description: string;
  Number: number;
}

/** Brings an account history file (the terminal's HTML or XML report, or a deals CSV) into one trading account. */
@Component({
  selector: 'app-history-import',
  imports: [FormsModule, ButtonModule, TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <div class="history-import" data-test="history-import">
      <label>
        <span>{{ 'Trading account' | t }}</span>
        <select data-test="import-account" [ngModel]="accountId()" (ngModelChange)="accountId.set(+$event)">
          @for (a of accounts(); track a.Id) {
            <option [value]="a.Id">{{ a.Description }}{{ a.Number ? ' · ' + a.Number : '' }}</option>
          }
        </select>
      </label>
      <input type="file" data-test="import-file" accept=".htm,.html,.xml,.csv,.txt" (change)="pick($event)" />
      <p-button
        size="small"
        data-test="import-run"
        [label]="'Import history' | t"
        [disabled]="!file() || !accountId() || busy()"
        [loading]="busy()"
        (onClick)="run()"
      />
      @if (result(); as r) {
        <p class="history-import__result" data-test="import-result">
          {{
            'Deals added: {deals}, positions added: {positions}, duplicates left out: {duplicates}'
              | t
                : {
                    deals: r.DealsAdded,
                    positions: r.PositionsAdded,
                    duplicates: r.DealsDuplicate + r.PositionsDuplicate,
                  }
          }}
          @if (r.RowsSkipped) {
            · {{ 'Rows skipped: {n}' | t: { n: r.RowsSkipped } }}
          }
        </p>
        @if (r.Problems.length) {
          <ul class="history-import__problems">
            @for (p of r.Problems; track $index) {
              <li data-test="import-problem">{{ problemText(p) }}</li>
            }
          </ul>
        }
      }
    </div>
  `,
  styles: `
    .history-import {
      display: flex;
      flex-wrap: wrap;
      gap: 0.75rem;
      align-items: center;
      padding: 0.75rem;
      border: 1px solid var(--p-content-border-color, #ddd);
      border-radius: 6px;
      margin-bottom: 1rem;
    }
    .history-import label {
      display: flex;
      gap: 0.5rem;
      align-items: center;
    }
    .history-import__result {
      flex-basis: 100%;
      margin: 0;
    }
    .history-import__problems {
      flex-basis: 100%;
      margin: 0;
      max-height: 10rem;
      overflow: auto;
    }
  `,
})
export class HistoryImportComponent {
  private readonly deals = inject(DealsService);
  private readonly entities = inject(EntitiesService);
  private readonly notify = inject(NotifyService);
  private readonly i18n = inject(I18nService);
  /** Emits after a file was stored. */
  readonly imported = output<ImportResult>();
  protected readonly accounts = signal<AccountOption[]>([]);
  protected readonly accountId = signal(0);
  protected readonly file = signal<File | null>(null);
  protected readonly busy = signal(false);
  protected readonly result = signal<ImportResult | null>(null);

  constructor() {
    this.entities.getObjects<AccountOption & Record<string, unknown>>(EntityType.Account).subscribe({
      next: (rows) => {
        this.accounts.set(rows ?? []);
        if (!this.accountId() && rows?.length) this.accountId.set(rows[0].Id);
      },
      error: (e) => this.notify.showError(e),
    });
  }

  protected problemText(problem: ImportProblem): string {
    return historyProblemText(problem, (key, params) => this.i18n.t(key, params));
  }

  protected pick(event: Event): void {
    this.file.set((event.target as HTMLInputElement).files?.[0] ?? null);
  }

  protected async run(): Promise<void> {
    const file = this.file();
    if (!file) return;
    this.busy.set(true);
    try {
      const r = await firstValueFrom(this.deals.importHistory(this.accountId(), file));
      this.result.set(r);
      this.notify.showToast(this.i18n.t('History imported'), 'success');
      this.imported.emit(r);
    } catch (e) {
      this.result.set(null);
      this.notify.showError(e);
    } finally {
      this.busy.set(false);
    }
  }
}

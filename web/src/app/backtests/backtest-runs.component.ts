import { ChangeDetectionStrategy, Component, computed, inject, OnInit, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { ActivatedRoute, Router, RouterLink } from '@angular/router';
import { firstValueFrom } from 'rxjs';
import { I18nService } from '../core/i18n/i18n.service';
import { tk } from '../core/i18n/translate';
import { TPipe, TnPipe } from '../core/i18n/pipes';
import { PageBase } from '../core/page-base';
import { BacktestApiService, ImportResult, RunSummary } from './backtest-api';
import { fixed, saveTextFile } from './download';
import { importErrorTexts } from './import-problems';
import {
  downloadSetName,
  MAX_COMPARE,
  nextSort,
  overrideChips,
  PAGE_SIZES,
  pageCount,
  pageSummary,
  pageTarget,
  saveSetName,
  SortState,
  toggleSelection,
  verdictClass,
} from './run-view';

/** The stored Strategy Tester runs: filters, sort, pages, selection for comparison, imports. */
@Component({
  selector: 'app-backtest-runs',
  imports: [FormsModule, RouterLink, TPipe, TnPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './backtest-runs.component.html',
  styleUrl: './backtests.css',
})
export class BacktestRunsComponent extends PageBase implements OnInit {
  private readonly api = inject(BacktestApiService);
  private readonly i18n = inject(I18nService);
  private readonly router = inject(Router);
  private readonly route = inject(ActivatedRoute);

  protected readonly pageSizes = PAGE_SIZES;
  protected readonly maxCompare = MAX_COMPARE;
  protected readonly fixed = fixed;
  protected readonly verdictClass = verdictClass;
  protected readonly chips = overrideChips;
  protected readonly columns: { key: string; label: string; num?: boolean }[] = [
    { key: 'id', label: tk('#') },
    { key: 'symbol', label: tk('Symbol') },
    { key: 'from', label: tk('Period') },
    { key: 'mode', label: tk('Mode') },
    { key: 'setFile', label: tk('.set file') },
    { key: 'verdict', label: tk('Verdict') },
    { key: 'netProfit', label: tk('Net profit'), num: true },
    { key: 'profitFactor', label: tk('PF'), num: true },
    { key: 'recoveryFactor', label: tk('Recovery'), num: true },
    { key: 'maxDrawdown', label: tk('Max DD'), num: true },
    { key: 'maxDrawdownPct', label: tk('Max DD %'), num: true },
    { key: 'sharpe', label: tk('Sharpe'), num: true },
    { key: 'trades', label: tk('Trades'), num: true },
    { key: 'decisionTimeouts', label: tk('Timeouts / errors'), num: true },
    { key: 'importedUtc', label: tk('Imported') },
  ];

  protected readonly filters = { symbol: '', mode: '', strategy: '', walkForwardId: '' };
  protected readonly sort = signal<SortState>({ key: 'netProfit', desc: true });
  protected readonly page = signal(1);
  protected pageSize = 50;
  protected readonly items = signal<RunSummary[]>([]);
  protected readonly total = signal(0);
  protected readonly selected = signal<number[]>([]);
  protected importFolder = '';
  protected readonly lastImport = signal<ImportResult | null>(null);
  protected readonly importErrors = computed(() => {
    const result = this.lastImport();
    return result ? importErrorTexts(result, (key, params) => this.i18n.t(key, params)) : [];
  });
  protected readonly loading = signal(false);
  protected readonly importing = signal(false);
  protected readonly savingId = signal<number | null>(null);

  protected readonly pages = computed(() => pageCount(this.total(), this.pageSize));
  protected readonly summary = computed(() => pageSummary(this.items(), this.total()));

  ngOnInit(): void {
    const wf = this.route.snapshot.queryParamMap.get('walkForwardId');
    if (wf) this.filters.walkForwardId = wf;
    void this.load();
  }

  protected async load(): Promise<void> {
    this.loading.set(true);
    try {
      const answer = await firstValueFrom(
        this.api.runs({
          page: this.page(),
          pageSize: this.pageSize,
          sort: this.sort().key,
          desc: this.sort().desc,
          ...this.filters,
        }),
        { defaultValue: null },
      );
      if (answer) {
        this.items.set(answer.items ?? []);
        this.total.set(answer.total ?? 0);
        if (answer.page) this.page.set(answer.page);
      }
    } catch (error) {
      this.logNotifyError(error, this.i18n.t('Loading backtest runs failed'));
    } finally {
      this.loading.set(false);
    }
  }

  protected apply(): void {
    this.page.set(1);
    void this.load();
  }

  protected clear(): void {
    this.filters.symbol = this.filters.mode = this.filters.strategy = this.filters.walkForwardId = '';
    this.apply();
  }

  protected sortBy(key: string): void {
    this.sort.set(nextSort(this.sort(), key));
    void this.load();
  }

  protected goTo(wanted: number): void {
    const page = pageTarget(wanted, this.page(), this.pages());
    if (page === null) return;
    this.page.set(page);
    void this.load();
  }

  protected toggle(id: number, box: HTMLInputElement): void {
    const next = toggleSelection(this.selected(), id);
    if (next.refused) {
      box.checked = false;
      this.logNotifyWarning(this.i18n.t('Compare takes at most {max} runs', { max: MAX_COMPARE }));
    }
    this.selected.set(next.selected);
  }

  protected open(run: RunSummary): void {
    void this.router.navigate(['/backtests/run', run.id]);
  }

  protected compare(): void {
    void this.router.navigate(['/backtests/compare'], { queryParams: { ids: this.selected().join(',') } });
  }

  protected async downloadSet(run: RunSummary, event: Event): Promise<void> {
    event.stopPropagation();
    const name = downloadSetName(run);
    try {
      const text = await firstValueFrom(this.api.runSetText(run.id), { defaultValue: '' });
      saveTextFile(name, text ?? '');
      this.logNotifySuccess(this.i18n.t('Downloaded {file}', { file: name }));
    } catch (error) {
      this.logNotifyError(error, this.i18n.t('Downloading .set for run #{id} failed', { id: run.id }));
    }
  }

  protected async saveSet(run: RunSummary, event: Event): Promise<void> {
    event.stopPropagation();
    this.savingId.set(run.id);
    try {
      const answer = await firstValueFrom(this.api.saveRunSet(run.id, saveSetName(run)));
      this.logNotifySuccess(
        this.i18n.t('Saved {file} ({count} params) to MQL Tester profiles', {
          file: answer.fileName,
          count: answer.paramCount,
        }),
      );
    } catch (error) {
      this.logNotifyError(error, this.i18n.t('Saving .set for run #{id} failed', { id: run.id }));
    } finally {
      this.savingId.set(null);
    }
  }

  protected async remove(run: RunSummary, event: Event): Promise<void> {
    event.stopPropagation();
    try {
      await firstValueFrom(this.api.deleteRun(run.id), { defaultValue: null });
      this.selected.set(this.selected().filter((id) => id !== run.id));
      this.logNotifySuccess(this.i18n.t('Deleted run #{id}', { id: run.id }));
      await this.load();
    } catch (error) {
      this.logNotifyError(error, this.i18n.t('Deleting run #{id} failed', { id: run.id }));
    }
  }

  protected async sync(): Promise<void> {
    this.importing.set(true);
    try {
      this.imported(await firstValueFrom(this.api.importScan(this.importFolder)));
    } catch (error) {
      this.logNotifyError(error, this.i18n.t('Import failed'));
    } finally {
      this.importing.set(false);
    }
  }

  protected async upload(input: HTMLInputElement): Promise<void> {
    const file = input.files?.[0];
    input.value = '';
    if (!file) return;
    this.importing.set(true);
    try {
      this.imported(await firstValueFrom(this.api.importFile(file)));
    } catch (error) {
      this.logNotifyError(error, this.i18n.t('Import of {file} failed', { file: file.name }));
    } finally {
      this.importing.set(false);
    }
  }

  private imported(result: ImportResult): void {
    this.lastImport.set(result);
    const text = this.i18n.t(
      'Imported: {inserted} new, {updated} updated, {failed} failed ({scanned} scanned)',
      {
        inserted: result.inserted,
        updated: result.updated,
        failed: result.failed,
        scanned: result.scanned,
      },
    );
    if (result.failed > 0) this.logNotifyWarning(text);
    else this.logNotifySuccess(text);
    this.page.set(1);
    void this.load();
  }

  protected winPct(run: RunSummary): string | null {
    return typeof run.winRate === 'number' && (run.trades ?? 0) > 0
      ? `${Math.round(run.winRate * 100)}%`
      : null;
  }
}

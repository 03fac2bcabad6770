import { ChangeDetectionStrategy, Component, computed, inject, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { firstValueFrom } from 'rxjs';
import { ButtonModule } from 'primeng/button';
import { InputTextModule } from 'primeng/inputtext';
import { downloadBlob } from '../core/download-file';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { PageBase } from '../core/page-base';
import { DealsService } from './deals-api';
import { HistoryImportComponent } from './history-import.component';
import { DealFilters, dealMetrics, filterRows, NO_FILTERS } from './deal-metrics';
import {
  Cell,
  DEAL_COLUMNS,
  dealCells,
  exportName,
  POSITION_COLUMNS,
  positionCells,
  toCsv,
} from './deals-export';
import {
  dealEntryName,
  dealTypeName,
  formatDuration,
  formatPrice,
  LatestRequest,
  monthsBefore,
  netUnits,
  PERIODS,
  PeriodKey,
  periodRange,
  positionSeconds,
  wallTime,
} from './trading-rules';
import type { ClosedPosition, Deal } from './trading-types';
import { unitsToText } from '../spending/spending-money';

type View = 'Positions' | 'Deals';

function dayText(d: Date): string {
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}
function dayOf(text: string): Date {
  const [y, m, d] = text.split('-').map(Number);
  return new Date(y, (m || 1) - 1, d || 1);
}

/** Closed-trade history: positions or raw deals over a period, filtered, measured and exported. */
@Component({
  selector: 'app-deals-history',
  imports: [FormsModule, ButtonModule, InputTextModule, TPipe, HistoryImportComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './deals-history.component.html',
  styleUrls: ['../config/screen.css', './deals-history.component.css'],
})
export class DealsHistoryComponent extends PageBase {
  private readonly api = inject(DealsService);
  private readonly i18n = inject(I18nService);
  protected readonly periods = PERIODS;
  protected readonly view = signal<View>('Positions');
  protected readonly period = signal<PeriodKey>('month');
  protected readonly customStart = signal(dayText(monthsBefore(new Date(), 1)));
  protected readonly customEnd = signal(dayText(new Date()));
  protected readonly filters = signal<DealFilters>({ ...NO_FILTERS });
  protected readonly positions = signal<ClosedPosition[]>([]);
  protected readonly deals = signal<Deal[]>([]);
  protected readonly loading = signal(false);
  protected readonly showImport = signal(false);
  private dealsLoadedFor = '';
  private readonly requests = new LatestRequest();

  protected readonly shownPositions = computed(() => filterRows(this.positions(), this.filters()));
  protected readonly shownDeals = computed(() => filterRows(this.deals(), this.filters()));
  protected readonly metrics = computed(() => dealMetrics(this.shownPositions()));
  protected readonly accounts = computed(() => {
    const rows: { Account: string }[] = this.view() === 'Positions' ? this.positions() : this.deals();
    return [...new Set(rows.map((r) => r.Account))].sort();
  });

  constructor() {
    super();
    this.load();
  }

  private range() {
    return periodRange(this.period(), new Date(), {
      start: dayOf(this.customStart()),
      end: dayOf(this.customEnd()),
    });
  }

  protected load(): void {
    const seq = this.requests.next();
    const range = this.range();
    const key = JSON.stringify(range);
    this.loading.set(true);
    const view = this.view();
    const request =
      view === 'Positions'
        ? firstValueFrom(this.api.positions(range))
        : firstValueFrom(this.api.deals(range));
    request
      .then((rows) => {
        if (!this.requests.isCurrent(seq)) return;
        if (view === 'Positions') this.positions.set((rows as ClosedPosition[]) ?? []);
        else {
          this.deals.set((rows as Deal[]) ?? []);
          this.dealsLoadedFor = key;
        }
      })
      .catch((e) => {
        if (this.requests.isCurrent(seq)) this.logNotifyError(e);
      })
      .finally(() => {
        if (this.requests.isCurrent(seq)) this.loading.set(false);
      });
    if (view === 'Positions') this.dealsLoadedFor = '';
  }

  protected setView(v: View): void {
    this.view.set(v);
    // The deal ledger is loaded when first shown for a range.
    if (v === 'Deals' && this.dealsLoadedFor !== JSON.stringify(this.range())) this.load();
    else if (v === 'Positions') this.load();
  }

  protected setPeriod(p: PeriodKey): void {
    this.period.set(p);
    this.load();
  }

  protected setCustom(which: 'start' | 'end', value: string): void {
    (which === 'start' ? this.customStart : this.customEnd).set(value);
    if (this.period() === 'custom') this.load();
  }

  protected setFilter<K extends keyof DealFilters>(key: K, value: DealFilters[K]): void {
    this.filters.update((f) => ({ ...f, [key]: value }));
  }

  protected reset(): void {
    this.filters.set({ ...NO_FILTERS });
    this.period.set('month');
    this.load();
  }

  protected typeName(t: number): string {
    return dealTypeName(Number(t));
  }
  protected entryName(e: number | null): string {
    return dealEntryName(e);
  }
  protected price(symbol: string, v: ClosedPosition['OpenPrice']): string {
    return formatPrice(symbol, v);
  }
  protected readonly wallTime = wallTime;

  protected duration(p: ClosedPosition): string {
    return formatDuration(positionSeconds(p));
  }
  protected net(p: ClosedPosition | Deal): string {
    return unitsToText(netUnits(p), 2);
  }
  protected isLoss(p: ClosedPosition | Deal): boolean {
    return netUnits(p) < 0n;
  }

  private exportRows(): { header: readonly string[]; rows: Cell[][] } {
    return this.view() === 'Positions'
      ? { header: POSITION_COLUMNS, rows: this.shownPositions().map(positionCells) }
      : { header: DEAL_COLUMNS, rows: this.shownDeals().map(dealCells) };
  }

  protected exportCsv(): void {
    const { header, rows } = this.exportRows();
    const name = exportName(this.view(), this.period(), new Date(), 'csv');
    downloadBlob(new Blob([toCsv(header, rows)], { type: 'text/csv;charset=utf-8' }), name);
  }

  protected async exportXlsx(): Promise<void> {
    try {
      // The browser build of the package is a UMD bundle: its classes sit on the default export.
      const loaded = await import('exceljs');
      const ExcelJS = (loaded as unknown as { default?: typeof loaded }).default ?? loaded;
      const { header, rows } = this.exportRows();
      const book = new ExcelJS.Workbook();
      const sheet = book.addWorksheet(this.view());
      sheet.addRow([...header]).font = { bold: true };
      for (const r of rows) sheet.addRow(r);
      sheet.views = [{ state: 'frozen', ySplit: 1 }];
      const buffer = await book.xlsx.writeBuffer();
      downloadBlob(
        new Blob([buffer], { type: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet' }),
        exportName(this.view(), this.period(), new Date(), 'xlsx'),
      );
    } catch (e) {
      this.logNotifyError(e, this.i18n.t('Export failed'));
    }
  }

  protected imported(): void {
    this.load();
  }
}

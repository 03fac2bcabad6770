import {
  ChangeDetectionStrategy,
  Component,
  computed,
  effect,
  inject,
  signal,
  untracked,
} from '@angular/core';
import { FormsModule } from '@angular/forms';
import { firstValueFrom } from 'rxjs';
import { I18nService } from '../../core/i18n/i18n.service';
import { TPipe } from '../../core/i18n/pipes';
import { tk } from '../../core/i18n/translate';
import { NotifyService } from '../../core/notify.service';
import { ledgerErrorText } from '../engine-sentences';
import { downloadText, SpendingApiService } from '../spending-api';
import { categoryLabel, parseDay } from '../spending-logic';
import { ReportChartComponent } from './report-chart.component';
import {
  defaultSpan,
  exportOf,
  MonthSpan,
  reportTables,
  TrendReport,
  withFrom,
  withTo,
} from './report-logic';

/** Where the money went, month by month over a chosen range. */
@Component({
  selector: 'app-spending-reports',
  imports: [FormsModule, TPipe, ReportChartComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './spending-reports.component.html',
  styleUrls: [
    '../spending-forms.css',
    '../transactions.component.css',
    '../plans.css',
    './spending-reports.component.css',
  ],
})
export class SpendingReportsComponent {
  private readonly api = inject(SpendingApiService);
  private readonly notify = inject(NotifyService);
  private readonly i18n = inject(I18nService);

  protected readonly span = signal<MonthSpan>(defaultSpan());
  protected readonly report = signal<TrendReport | null>(null);
  protected readonly loading = signal(false);
  protected readonly exporting = signal(false);
  protected readonly tables = computed(() => reportTables(this.report()));
  protected readonly groups = computed(() =>
    [
      { title: tk('Income by category'), test: 'report-income', rows: this.tables().income },
      { title: tk('Expenses by category'), test: 'report-expense', rows: this.tables().expense },
    ].filter((g) => g.rows.length > 0),
  );
  private loadSeq = 0;

  constructor() {
    effect(() => {
      this.api.changed();
      this.span();
      untracked(() => void this.load());
    });
  }

  protected label(category: TrendReport['Categories'][number]): string {
    return categoryLabel(category, (k) => this.i18n.t(k)) || this.i18n.t('(uncategorized)');
  }

  protected setFrom(value: string): void {
    if (parseDay(value)) this.span.update((s) => withFrom(s, value.slice(0, 7)));
  }
  protected setTo(value: string): void {
    if (parseDay(value)) this.span.update((s) => withTo(s, value.slice(0, 7)));
  }

  private async load(): Promise<void> {
    const seq = ++this.loadSeq;
    const { from, to } = this.span();
    this.loading.set(true);
    try {
      const report = await firstValueFrom(this.api.trends(from, to), { defaultValue: null });
      if (seq === this.loadSeq) this.report.set(report);
    } catch (error) {
      // The figures on screen stay as they were.
      if (seq === this.loadSeq)
        this.notify.showError(
          ledgerErrorText(error, (k, p) => this.i18n.t(k, p)),
          this.i18n.t('Loading the report failed'),
        );
    } finally {
      if (seq === this.loadSeq) this.loading.set(false);
    }
  }

  protected async exportCsv(): Promise<void> {
    if (this.exporting()) return;
    const range = exportOf(this.span());
    this.exporting.set(true);
    try {
      const text = await firstValueFrom(this.api.exportCsv({ from: range.from, to: range.to }));
      downloadText(text, range.file);
      this.notify.showToast(this.i18n.t('Downloaded {file}', { file: range.file }), 'success');
    } catch (error) {
      this.notify.showError(error, this.i18n.t('Export failed'));
    } finally {
      this.exporting.set(false);
    }
  }
}

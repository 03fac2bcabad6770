import { ChangeDetectionStrategy, Component, computed, inject, OnInit, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { ActivatedRoute, RouterLink } from '@angular/router';
import { catchError, firstValueFrom, forkJoin, of, throwError } from 'rxjs';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { PageBase } from '../core/page-base';
import { BacktestApiService, FullRun } from './backtest-api';
import { BacktestChartComponent } from './backtest-chart.component';
import { fixed } from './download';
import { compareIds, parameterRows, RUN_COLORS } from './run-view';
import { ChartSeries, equitySeries, maxDrawdownPct, rebase } from './series';

interface CompareRow {
  run: FullRun;
  color: string;
  curveDrawdown: number;
  finalRebased: number | null;
}

/** Two to four stored runs side by side: rebased equity, tester figures and the parameter diff. */
@Component({
  selector: 'app-backtest-compare',
  imports: [FormsModule, RouterLink, TPipe, BacktestChartComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './compare.component.html',
  styleUrl: './backtests.css',
})
export class CompareComponent extends PageBase implements OnInit {
  private readonly api = inject(BacktestApiService);
  private readonly i18n = inject(I18nService);
  private readonly route = inject(ActivatedRoute);

  protected readonly runs = signal<FullRun[]>([]);
  protected readonly onlyDiffering = signal(true);
  protected readonly fixed = fixed;

  protected readonly rows = computed<CompareRow[]>(() =>
    this.runs().map((run, i) => {
      const curve = rebase(equitySeries(run.results?.Equity ?? []));
      return {
        run,
        color: RUN_COLORS[i % RUN_COLORS.length],
        curveDrawdown: maxDrawdownPct(equitySeries(run.results?.Equity ?? [])),
        finalRebased: curve.length ? curve[curve.length - 1].value : null,
      };
    }),
  );
  protected readonly chart = computed<ChartSeries[]>(() =>
    this.rows()
      .map((row) => ({
        title: `#${row.run.id} ${row.run.symbol ?? ''}`,
        color: row.color,
        kind: 'line' as const,
        data: rebase(equitySeries(row.run.results?.Equity ?? [])),
      }))
      .filter((s) => s.data.length > 0),
  );
  protected readonly params = computed(() => parameterRows(this.runs()));
  protected readonly shownParams = computed(() =>
    this.onlyDiffering() ? this.params().filter((p) => p.differs) : this.params(),
  );

  ngOnInit(): void {
    const ids = compareIds(this.route.snapshot.queryParamMap.get('ids'));
    if (ids.length) void this.load(ids);
  }

  private async load(ids: number[]): Promise<void> {
    try {
      const runs = await firstValueFrom(
        forkJoin(
          ids.map((id) =>
            this.api.run(id).pipe(catchError((e) => (e?.status === 404 ? of(null) : throwError(() => e)))),
          ),
        ),
      );
      this.runs.set(runs.filter((r): r is FullRun => !!r));
    } catch (error) {
      this.logNotifyError(error, this.i18n.t('Loading runs failed'));
    }
  }

  protected verdictOf(run: FullRun): string {
    return run.verdict || run.results?.output?.verdict || '—';
  }

  protected winText(run: FullRun): string {
    const trades = run.trades ?? 0;
    return typeof run.winRate === 'number' && trades > 0
      ? `${trades} (${Math.round(run.winRate * 100)}%)`
      : String(trades);
  }
}

import { ChangeDetectionStrategy, Component, computed, effect, inject, input, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { firstValueFrom } from 'rxjs';
import { I18nService } from '../core/i18n/i18n.service';
import { tk } from '../core/i18n/translate';
import { TPipe } from '../core/i18n/pipes';
import { NotifyService } from '../core/notify.service';
import { BacktestApiService, MonteCarloResult, Percentiles } from './backtest-api';
import { BacktestChartComponent } from './backtest-chart.component';
import { fixed } from './download';
import { DEFAULT_MC_FORM, monteCarloFormValid, seedOf } from './run-view';
import { ChartSeries, fanSeries, histogramBins } from './series';

/** Asks the engine to resample the run's closed trades and shows the spread of outcomes. */
@Component({
  selector: 'app-monte-carlo-panel',
  imports: [FormsModule, TPipe, BacktestChartComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './monte-carlo-panel.component.html',
  styleUrl: './backtests.css',
})
export class MonteCarloPanelComponent {
  readonly runId = input.required<number>();
  readonly stored = input<MonteCarloResult | null | undefined>(null);

  private readonly api = inject(BacktestApiService);
  private readonly notify = inject(NotifyService);
  private readonly i18n = inject(I18nService);

  protected nSims = DEFAULT_MC_FORM.nSims;
  protected method: 'shuffle' | 'bootstrap' = DEFAULT_MC_FORM.method;
  protected ruinDrawdown = DEFAULT_MC_FORM.ruinDrawdown;
  protected seed: string | number | null = '';
  protected readonly running = signal(false);
  protected readonly result = signal<MonteCarloResult | null>(null);
  protected readonly fixed = fixed;
  private shownRun: number | null = null;

  protected readonly fan = computed<ChartSeries[]>(() => fanSeries(this.result()?.fan));
  private readonly bins = computed(() =>
    histogramBins(
      this.result()?.drawdown_histogram?.counts ?? [],
      this.result()?.drawdown_histogram?.edges ?? [],
    ),
  );
  protected readonly histogram = computed<ChartSeries[]>(() => [
    { title: this.i18n.t('Sims'), color: '#f59e0b', kind: 'histogram', data: this.bins().points },
  ]);
  protected readonly binLabel = (x: number): string => this.bins().labels[x] ?? String(x);
  protected readonly tradeLabel = (x: number): string => `#${x}`;
  protected readonly rows = computed(() => {
    const r = this.result();
    if (!r) return [];
    const a = r.actual;
    const money = (v: number | undefined) => fixed(v);
    const pct = (v: number | undefined) => `${fixed(v, 1)}%`;
    const whole = (v: number | undefined) => fixed(v, 0);
    const row = (label: string, p: Percentiles, actual: number | undefined, f: (v?: number) => string) => ({
      label,
      cells: [p.p5, p.p25, p.p50, p.p75, p.p95].map((v) => f(v)),
      actual: actual === undefined ? '—' : f(actual),
    });
    return [
      row(tk('Final equity'), r.final_equity, a?.final_equity, money),
      row(tk('Max drawdown'), r.max_drawdown, a?.max_drawdown, money),
      row(tk('Max drawdown %'), r.max_drawdown_pct, a?.max_drawdown_pct, pct),
      row(tk('Longest losing streak'), r.longest_losing_streak, a?.longest_losing_streak, whole),
    ];
  });

  constructor() {
    effect(() => {
      const id = this.runId();
      const stored = this.stored();
      if (this.shownRun !== id) {
        this.shownRun = id;
        this.result.set(null);
      }
      if (stored && !this.result()) this.result.set(stored);
    });
  }

  protected valid(): boolean {
    return monteCarloFormValid(Number(this.nSims), Number(this.ruinDrawdown));
  }

  protected async run(): Promise<void> {
    this.running.set(true);
    try {
      const answer = await firstValueFrom(
        this.api.monteCarlo(this.runId(), {
          nSims: Number(this.nSims),
          method: this.method,
          ruinDrawdown: Number(this.ruinDrawdown),
          seed: seedOf(this.seed),
        }),
      );
      this.result.set(answer);
    } catch (error) {
      this.notify.showError(error, this.i18n.t('Monte Carlo failed'));
    } finally {
      this.running.set(false);
    }
  }
}

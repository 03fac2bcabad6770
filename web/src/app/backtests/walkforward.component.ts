import {
  ChangeDetectionStrategy,
  Component,
  computed,
  inject,
  OnDestroy,
  OnInit,
  signal,
} from '@angular/core';
import { FormsModule } from '@angular/forms';
import { ActivatedRoute, Router, RouterLink } from '@angular/router';
import { firstValueFrom } from 'rxjs';
import { SocketEnvelope } from '../core/hub-connection';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { SocketPageBase } from '../core/page-base';
import { BacktestApiService, Segment, StrategyEngine, WalkForwardStatus } from './backtest-api';
import { BacktestChartComponent } from './backtest-chart.component';
import { fixed } from './download';
import { chosenParamsText, isActiveStudy, parseSymbols } from './run-view';
import { ChartSeries, drawdownSeries, equitySeries, walkForwardTimeline } from './series';
import {
  applyPush,
  DEFAULT_WF_FORM,
  startedIds,
  statusClass,
  WF_CRITERIA,
  WF_MODES,
  WF_POLL_MS,
  WF_PUSH_TYPE,
  WF_TIMEFRAMES,
} from './walkforward';

/** Starts a walk-forward study and follows one by polling and by the hub. */
@Component({
  selector: 'app-walkforward',
  imports: [FormsModule, RouterLink, TPipe, BacktestChartComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './walkforward.component.html',
  styleUrl: './backtests.css',
})
export class WalkForwardComponent extends SocketPageBase implements OnInit, OnDestroy {
  private readonly api = inject(BacktestApiService);
  private readonly tr = inject(I18nService);
  private readonly route = inject(ActivatedRoute);
  private readonly router = inject(Router);

  protected readonly timeframes = WF_TIMEFRAMES;
  protected readonly criteria = WF_CRITERIA;
  protected readonly modes = WF_MODES;
  protected readonly fixed = fixed;
  protected readonly statusClass = statusClass;
  protected readonly chosen = chosenParamsText;
  protected readonly isActive = isActiveStudy;
  protected form = { ...DEFAULT_WF_FORM };
  protected readonly engines = signal<StrategyEngine[]>([]);
  protected readonly wfId = signal<string | null>(null);
  protected readonly ids = signal<string[]>([]);
  protected readonly status = signal<WalkForwardStatus | null>(null);
  protected readonly starting = signal(false);
  protected readonly stored = signal<WalkForwardStatus[]>([]);
  private timer: ReturnType<typeof setInterval> | null = null;
  private connected = false;

  protected readonly segments = computed<Segment[]>(() => {
    const s = this.status();
    return s?.summary?.segments?.length ? s.summary.segments : (s?.plan ?? []);
  });
  protected readonly timeline = computed(() => walkForwardTimeline(this.segments()));
  protected readonly chart = computed<ChartSeries[]>(() => {
    const equity = equitySeries(this.status()?.summary?.Equity ?? []);
    if (!equity.length) return [];
    return [
      { title: this.tr.t('OOS equity'), color: '#f59e0b', kind: 'area', data: equity },
      {
        title: this.tr.t('Drawdown %'),
        color: '#ef4444',
        kind: 'area',
        pane: 1,
        format: (v: number) => `${v.toFixed(1)}%`,
        data: drawdownSeries(equity),
      },
    ];
  });

  ngOnInit(): void {
    void firstValueFrom(this.api.engines(), { defaultValue: [] })
      .then((list) => this.engines.set(list ?? []))
      .catch(() => this.engines.set([]));
    this.route.paramMap.subscribe((params) => {
      const ids = (this.route.snapshot.queryParamMap.get('ids') ?? '')
        .split(',')
        .map((x) => x.trim())
        .filter(Boolean);
      this.select(params.get('wfId'), ids);
    });
  }

  override ngOnDestroy(): void {
    this.stopPolling();
    super.ngOnDestroy();
  }

  private select(id: string | null, ids: string[]): void {
    this.stopPolling();
    this.ids.set(id && !ids.includes(id) ? [id, ...ids] : ids);
    this.status.set(null);
    this.wfId.set(id);
    if (!id) {
      void firstValueFrom(this.api.walkForwards(), { defaultValue: [] })
        .then((list) => this.stored.set(list ?? []))
        .catch((error) => this.logNotifyError(error, this.tr.t('Loading walk-forward studies failed')));
      return;
    }
    if (!this.connected) {
      this.connectWs();
      this.connected = true;
    }
    void this.poll(id);
    this.timer = setInterval(() => void this.poll(id), WF_POLL_MS);
  }

  private stopPolling(): void {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
  }

  private async poll(id: string): Promise<void> {
    try {
      const s = await firstValueFrom(this.api.walkForward(id), { defaultValue: null });
      if (!s || this.wfId() !== id) return;
      this.status.set(s);
      if (!isActiveStudy(s.status)) this.stopPolling();
    } catch (error) {
      this.logNotifyError(error, this.tr.t('Walk-forward status'));
    }
  }

  override onMessage(envelope: SocketEnvelope): void {
    if (envelope?.Type !== WF_PUSH_TYPE) return;
    const outcome = applyPush(this.wfId(), this.status(), this.parseWsPayload(envelope), this.timer !== null);
    if (!outcome) return;
    this.status.set(outcome.status);
    if (outcome.reselect) this.select(this.wfId(), this.ids());
  }

  protected strategies(): string[] {
    const list = this.engines().map((e) => (e.timeframe ? `${e.name} (${e.timeframe})` : e.name));
    return list.length ? list : [this.form.strategy];
  }

  protected strategyName(option: string): string {
    return option.replace(/ \([^)]*\)$/, '');
  }

  protected async start(): Promise<void> {
    const symbols = parseSymbols(this.form.symbolsText);
    if (!symbols.length) {
      this.notify.showToast(this.tr.t('Enter at least one symbol'), 'error');
      return;
    }
    this.starting.set(true);
    try {
      const { symbolsText: _, ...rest } = this.form;
      const answer = await firstValueFrom(this.api.startWalkForward({ ...rest, symbols }));
      const ids = startedIds(answer);
      if (ids.length) {
        this.logNotifySuccess(
          ids.length > 1
            ? this.tr.t('{count} walk-forwards queued (one per symbol)', { count: ids.length })
            : this.tr.t('Walk-forward queued'),
        );
        void this.router.navigate(['/backtests/walkforward', ids[0]], {
          queryParams: ids.length > 1 ? { ids: ids.join(',') } : {},
        });
      }
    } catch (error) {
      this.logNotifyError(error, this.tr.t('Walk-forward rejected'));
    } finally {
      this.starting.set(false);
    }
  }

  protected switchTo(id: string): void {
    void this.router.navigate(['/backtests/walkforward', id], { queryParams: { ids: this.ids().join(',') } });
  }
}

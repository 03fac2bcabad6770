import { DecimalPipe } from '@angular/common';
import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  ElementRef,
  computed,
  effect,
  inject,
  input,
  output,
  signal,
} from '@angular/core';
import { FormsModule } from '@angular/forms';
import { TPipe, TnPipe } from '../core/i18n/pipes';
import { I18nService } from '../core/i18n/i18n.service';
import { NotifyService } from '../core/notify.service';
import type { Bar, ForecastMethod, PriceAnswer, PriceCatalogue, VolatilityAnswer } from './forecast-api';
import { ForecastService } from './forecast-api';
import {
  BacktestRow,
  PATH_COLOURS,
  RunSummary,
  backtestRows,
  buildParams,
  horizonHint,
  normaliseCount,
  normaliseLookback,
  clampPanelWidth,
  paramsPerMethod,
  runDirections,
  summariseVolatility,
  storedPanelWidth,
  summariseRun,
  utcStamp,
} from './forecast-math';
import { MethodParamsComponent } from './method-params.component';
import { MethodPickerComponent } from './method-picker.component';
import type { Overlay } from './price-chart.component';

type Tab = 'price' | 'volatility' | 'backtest';
type Scope = 'price' | 'volatility';

/** The only methods offered a dimension reduction of their inputs. */
const DIMRED_CAPABLE = new Set([
  'mlf_rf',
  'mlf_lightgbm',
  'nhits',
  'nbeatsx',
  'tft',
  'patchtst',
  'chronos_bolt',
  'timesfm',
  'lag_llama',
  'gt_deepar',
  'gt_sfeedforward',
  'gt_prophet',
  'gt_tft',
  'gt_wavenet',
  'gt_deepnpts',
  'gt_mqf2',
  'gt_npts',
  'ensemble',
]);

interface PriceRun {
  method: string;
  fromAnchor: boolean;
  answer: PriceAnswer;
  summary: RunSummary;
}

const CONFIDENCE = [
  { label: '50%', alpha: 0.5 },
  { label: '80%', alpha: 0.2 },
  { label: '90%', alpha: 0.1 },
  { label: '95%', alpha: 0.05 },
  { label: '99%', alpha: 0.01 },
];

const WIDTH_KEY = 'brevant-forecast-panel-width';

function readStorage(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

/** The analysis side panel: price, volatility and backtest forecasts computed by the engine. */
@Component({
  selector: 'app-analysis-panel',
  imports: [FormsModule, DecimalPipe, TPipe, TnPipe, MethodPickerComponent, MethodParamsComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: { '[style.width.px]': 'width()' },
  templateUrl: './analysis-panel.component.html',
  styleUrl: './analysis-panel.component.css',
})
export class AnalysisPanelComponent {
  private readonly api = inject(ForecastService);
  private readonly i18n = inject(I18nService);
  private readonly notify = inject(NotifyService);

  readonly symbol = input('');
  readonly timeframe = input('H1');
  readonly bars = input<readonly Bar[]>([]);
  readonly catalogue = input<PriceCatalogue | null>(null);
  readonly digits = input(2);
  /** The anchor bar's time in seconds, set on the chart. */
  readonly anchor = input<number | null>(null);
  /** Overlays to draw, replacing the panel's previous ones. */
  readonly overlaysChange = output<Overlay[]>();
  readonly closed = output<void>();

  private readonly host = inject<ElementRef<HTMLElement>>(ElementRef);
  protected readonly width = signal(storedPanelWidth(readStorage(WIDTH_KEY)));
  protected readonly tab = signal<Tab>('price');
  protected readonly confidence = CONFIDENCE;
  protected readonly presets = [12, 24, 48, 96];
  protected readonly volatilityMethods = signal<ForecastMethod[]>([]);
  protected readonly dimredMethods = signal<ForecastMethod[]>([]);
  protected readonly advanced = signal(false);
  protected dimred = '';

  protected readonly priceMethod = signal('');
  protected horizon: number | string = 50;
  protected target: 'price' | 'return' = 'price';
  protected alpha = 0.1;
  protected lookback: number | string = '';
  protected readonly paramTexts = signal<Record<string, string>>({});
  protected readonly running = signal<Tab | null>(null);
  protected readonly errors = signal<Partial<Record<Tab, string>>>({});
  protected readonly runs = signal<PriceRun[]>([]);
  protected readonly shown = signal(0);

  protected readonly volMethod = signal('');
  protected volHorizon: number | string = 12;
  protected proxy = 'squared_return';
  protected readonly vol = signal<VolatilityAnswer | null>(null);

  protected btHorizon: number | string = 12;
  protected btSteps: number | string = 5;
  protected btSpacing: number | string = 20;
  protected btSlippage: number | string = 0;
  protected readonly btMethods = signal<string[]>([]);
  protected readonly btRows = signal<BacktestRow[]>([]);

  protected readonly methods = computed(() => this.catalogue()?.methods ?? []);
  /** Each method's family, from the catalogue's categories. */
  protected readonly families = computed(() => {
    const out: Record<string, string> = {};
    for (const [family, names] of Object.entries(this.catalogue()?.categories ?? {}))
      for (const n of names) out[n] ??= family;
    return out;
  });
  protected readonly selected = computed(() => this.methods().find((m) => m.method === this.priceMethod()));
  protected readonly selectedVol = computed(() =>
    this.volatilityMethods().find((m) => m.method === this.volMethod()),
  );
  protected readonly offersDimred = computed(() => DIMRED_CAPABLE.has(this.priceMethod()));
  protected readonly availableDimred = computed(() => this.dimredMethods().filter((m) => m.available));
  protected readonly directions = computed(() => runDirections(this.runs()));
  protected readonly volSummary = computed(() => {
    const v = this.vol();
    return v ? summariseVolatility(v, this.bars(), this.anchor()) : null;
  });
  protected readonly hint = computed(() => horizonHint(normaliseCount(this.horizon, 50), this.timeframe()));
  /** The anchor in UTC to the minute, as the header and the button show it. */
  protected readonly anchorText = computed(() => {
    const a = this.anchor();
    return a === null ? '' : utcStamp(a).slice(0, 16);
  });
  protected readonly current = computed(() => this.runs()[this.shown()] ?? null);

  private priceOverlays: Overlay[] = [];
  private volOverlays: Overlay[] = [];
  private backtestOverlays: Overlay[] = [];
  private generation = 0;
  private aborter = new AbortController();

  constructor() {
    void this.api
      .volatilityMethods()
      .then((c) => {
        this.volatilityMethods.set(c.methods);
        if (!this.volMethod())
          this.volMethod.set(
            c.methods.find((m) => m.available && m.method === 'garch')?.method ??
              c.methods.find((m) => m.available)?.method ??
              '',
          );
      })
      .catch(() => this.volatilityMethods.set([]));
    void this.api
      .dimredMethods()
      .then((c) => this.dimredMethods.set(c.methods))
      .catch(() => this.dimredMethods.set([]));
    inject(DestroyRef).onDestroy(() => this.cancelRunning());
    effect(() => {
      const first =
        this.methods().find((m) => m.available && m.method === 'ets') ??
        this.methods().find((m) => m.available);
      if (first && !this.priceMethod()) this.priceMethod.set(first.method);
    });
    // A new symbol or timeframe drops every result and what is running.
    effect(() => {
      this.symbol();
      this.timeframe();
      this.cancelRunning();
      this.runs.set([]);
      this.vol.set(null);
      this.btRows.set([]);
      this.errors.set({});
      this.running.set(null);
      this.priceOverlays = this.volOverlays = this.backtestOverlays = [];
      this.publish();
    });
  }

  /** Drops the answers of what runs and cancels its requests. */
  private cancelRunning(): void {
    this.generation++;
    this.aborter.abort();
    this.aborter = new AbortController();
  }

  protected setWidth(width: number): void {
    const parent = this.host.nativeElement.parentElement?.clientWidth ?? Infinity;
    this.width.set(clampPanelWidth(width, parent));
    try {
      localStorage.setItem(WIDTH_KEY, String(this.width()));
    } catch {
      /* kept for this session only */
    }
  }

  /** Dragging the inner edge: the panel sits at the end of the row, so moving away from it widens. */
  protected startResize(event: PointerEvent): void {
    if (event.button !== 0) return;
    event.preventDefault();
    const handle = event.currentTarget as HTMLElement;
    handle.setPointerCapture(event.pointerId);
    const rtl = getComputedStyle(this.host.nativeElement).direction === 'rtl';
    const startX = event.clientX;
    const startWidth = this.width();
    const move = (e: PointerEvent) =>
      this.setWidth(startWidth + (rtl ? e.clientX - startX : startX - e.clientX));
    const stop = () => {
      handle.removeEventListener('pointermove', move);
      handle.removeEventListener('pointerup', stop);
      handle.removeEventListener('pointercancel', stop);
    };
    handle.addEventListener('pointermove', move);
    handle.addEventListener('pointerup', stop);
    handle.addEventListener('pointercancel', stop);
  }

  protected resizeByKey(event: KeyboardEvent): void {
    if (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight') return;
    event.preventDefault();
    const rtl = getComputedStyle(this.host.nativeElement).direction === 'rtl';
    const towardsChart = (event.key === 'ArrowLeft') !== rtl;
    this.setWidth(this.width() + (towardsChart ? 20 : -20));
  }

  /** What was typed for a method's parameters, by name. */
  protected textsOf(scope: Scope, method: string): Record<string, string> {
    const prefix = `${scope}:${method}:`;
    const out: Record<string, string> = {};
    for (const [k, v] of Object.entries(this.paramTexts()))
      if (k.startsWith(prefix)) out[k.slice(prefix.length)] = v;
    return out;
  }
  protected setParam(scope: Scope, method: string, change: { name: string; text: string }): void {
    this.paramTexts.update((all) => ({ ...all, [`${scope}:${method}:${change.name}`]: change.text }));
  }
  protected resetParams(scope: Scope, method: string): void {
    const prefix = `${scope}:${method}:`;
    this.paramTexts.update((all) =>
      Object.fromEntries(Object.entries(all).filter(([k]) => !k.startsWith(prefix))),
    );
  }
  private typesOf(catalogue: readonly ForecastMethod[], method: string): Record<string, string> {
    const types: Record<string, string> = {};
    for (const p of catalogue.find((m) => m.method === method)?.params ?? []) types[p.name] = p.type;
    return types;
  }

  protected async runPrice(fromAnchor = false): Promise<void> {
    const method = this.selected();
    const anchor = this.anchor();
    if (!method?.available || !this.symbol() || this.running() === 'price') return;
    if (fromAnchor && anchor === null) return;
    const types = this.typesOf(this.methods(), method.method);
    const params = buildParams(this.textsOf('price', method.method), types) ?? {};
    if (types['ci_alpha'] !== undefined) params['ci_alpha'] = this.alpha;
    const dimred = this.offersDimred() && this.dimred ? this.dimred : undefined;
    const gen = this.generation;
    this.running.set('price');
    this.setError('price', '');
    try {
      const answer = await this.api.price(
        {
          symbol: this.symbol(),
          timeframe: this.timeframe(),
          method: method.method,
          horizon: normaliseCount(this.horizon, 12),
          target: method.supports?.return === false ? 'price' : this.target,
          lookback: normaliseLookback(this.lookback),
          ci_alpha: this.alpha,
          as_of: fromAnchor && anchor !== null ? utcStamp(anchor) : undefined,
          params: Object.keys(params).length ? params : undefined,
          dimred_method: dimred,
        },
        this.aborter.signal,
      );
      if (gen !== this.generation) return;
      const summary = summariseRun(answer, this.bars());
      if (!summary) {
        this.setError('price', this.i18n.t('Forecast failed'));
        return;
      }
      this.runs.update((r) => [{ method: method.method, fromAnchor, answer, summary }, ...r].slice(0, 8));
      this.showRun(0);
    } catch (e) {
      if (gen === this.generation) this.fail('price', e, 'Forecast failed', 'Forecast error: {error}');
    } finally {
      if (gen === this.generation) this.running.set(null);
    }
  }

  protected showRun(index: number): void {
    this.shown.set(index);
    const run = this.runs()[index];
    if (!run) return;
    const a = run.answer;
    const at = (values: number[]) => values.map((value, i) => ({ time: a.forecast_epoch[i], value }));
    this.priceOverlays = [
      { name: 'Forecast', label: 'Forecast', color: '#60a5fa', width: 2, points: at(a.forecast_price) },
    ];
    if (a.lower_price?.length && a.upper_price?.length)
      this.priceOverlays.push(
        { name: 'CI Lower', color: '#60a5fa', width: 1, style: 'dashed', points: at(a.lower_price) },
        { name: 'CI Upper', color: '#60a5fa', width: 1, style: 'dashed', points: at(a.upper_price) },
      );
    this.publish();
  }

  protected async runVolatility(): Promise<void> {
    if (!this.volMethod() || !this.symbol() || this.running() === 'volatility') return;
    const method = this.volMethod();
    const params = buildParams(
      this.textsOf('volatility', method),
      this.typesOf(this.volatilityMethods(), method),
    );
    const gen = this.generation;
    this.running.set('volatility');
    this.setError('volatility', '');
    try {
      const answer = await this.api.volatility(
        {
          symbol: this.symbol(),
          timeframe: this.timeframe(),
          method: this.volMethod(),
          horizon: normaliseCount(this.volHorizon, 12),
          proxy: this.proxy,
          params,
          as_of: this.anchor() !== null ? utcStamp(this.anchor()!) : undefined,
        },
        this.aborter.signal,
      );
      if (gen !== this.generation) return;
      this.vol.set(answer);
      this.volOverlays = [
        {
          name: 'Volatility',
          label: `Vol (${answer.method})`,
          color: '#f59e0b',
          width: 2,
          scale: 'vol',
          points: answer.forecast_vol.map((value, i) => ({ time: answer.forecast_epoch[i], value })),
        },
      ];
      this.publish();
    } catch (e) {
      if (gen === this.generation)
        this.fail('volatility', e, 'Volatility forecast failed', 'Volatility error: {error}');
    } finally {
      if (gen === this.generation) this.running.set(null);
    }
  }

  protected pickVolatility(names: string[]): void {
    if (names[0]) this.volMethod.set(names[0]);
  }

  protected pickPrice(names: string[]): void {
    if (!names[0]) return;
    this.priceMethod.set(names[0]);
    this.setError('price', '');
  }

  protected async runBacktest(): Promise<void> {
    if (!this.btMethods().length || !this.symbol() || this.running() === 'backtest') return;
    const gen = this.generation;
    this.running.set('backtest');
    this.setError('backtest', '');
    try {
      const answer = await this.api.backtest(
        {
          symbol: this.symbol(),
          timeframe: this.timeframe(),
          horizon: normaliseCount(this.btHorizon, 12),
          steps: normaliseCount(this.btSteps, 5),
          spacing: normaliseCount(this.btSpacing, 20),
          methods: this.btMethods(),
          params_per_method: paramsPerMethod(
            this.btMethods(),
            (m) => this.textsOf('price', m),
            (m) => this.typesOf(this.methods(), m),
          ),
          slippage_bps: Number(this.btSlippage) || 0,
        },
        this.aborter.signal,
      );
      if (gen !== this.generation) return;
      const rows = backtestRows(answer);
      this.btRows.set(rows);
      this.backtestOverlays = rows.flatMap((row, i) =>
        row.paths.map((p, n) => ({
          name: `${row.method} step${n}`,
          color: PATH_COLOURS[i % PATH_COLOURS.length],
          width: 1 as const,
          style: 'dashed' as const,
          points: p.values.map((value, k) => ({ time: p.times[k], value })),
        })),
      );
      this.publish();
      this.notify.showToast(
        this.i18n.t('Backtest complete: {count} method(s)', { count: rows.length }),
        'success',
        3000,
      );
    } catch (e) {
      if (gen === this.generation) this.fail('backtest', e, 'Backtest failed', 'Backtest error: {error}');
    } finally {
      if (gen === this.generation) this.running.set(null);
    }
  }

  protected useInPriceTab(row: BacktestRow): void {
    if (row.error) return;
    this.priceMethod.set(row.method);
    this.tab.set('price');
  }

  protected clear(): void {
    this.runs.set([]);
    this.vol.set(null);
    this.btRows.set([]);
    this.priceOverlays = this.volOverlays = this.backtestOverlays = [];
    this.publish();
  }

  protected hasResult(tab: Tab): boolean {
    return tab === 'price'
      ? this.runs().length > 0
      : tab === 'volatility'
        ? !!this.vol()
        : this.btRows().length > 0;
  }

  private publish(): void {
    this.overlaysChange.emit([...this.priceOverlays, ...this.volOverlays, ...this.backtestOverlays]);
  }

  private setError(tab: Tab, message: string): void {
    this.errors.update((e) => ({ ...e, [tab]: message }));
  }

  private fail(tab: Tab, error: unknown, fallback: string, notice: string): void {
    const message = (error as { message?: string })?.message || this.i18n.t(fallback);
    this.setError(tab, message);
    this.notify.showToast(this.i18n.t(notice, { error: message }), 'error', 5000);
  }
}

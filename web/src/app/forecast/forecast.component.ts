import { DatePipe, DecimalPipe } from '@angular/common';
import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  computed,
  inject,
  signal,
  viewChild,
} from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import { FormsModule } from '@angular/forms';
import { ActivatedRoute, ParamMap, Router } from '@angular/router';
import { TPipe, TnPipe } from '../core/i18n/pipes';
import { I18nService } from '../core/i18n/i18n.service';
import { NotifyService } from '../core/notify.service';
import { AnalysisPanelComponent } from './analysis-panel.component';
import { BarImportComponent } from './bar-import.component';
import {
  FiboPoints,
  HoverSummary,
  defaultFibo,
  hoverSummary,
  lastPriceOf,
  legendItems,
  signedPct,
  splitTimeframes,
  spreadOf,
} from './chart-tools';
import type { Bar, Instrument, PriceCatalogue, Tick } from './forecast-api';
import { ForecastService } from './forecast-api';
import { denoisedPoints, pivotColour, priceDigits } from './forecast-math';
import { Level, Overlay, PriceChartComponent } from './price-chart.component';
import { chartSymbolFor, isExchangeForm } from './metasymbol-index';
import { MetaIndexCache } from './metasymbol-cache';
import { RecommendedOrders } from './recommended-orders';
import { SymbolSearchComponent } from './symbol-search.component';
import { ExchangeMarkets } from './exchange-markets';
import type { Market } from './exchange-rows';
import { OrderCreateDialogComponent } from './order-create-dialog.component';
import { OrderEditDialogComponent } from './order-edit-dialog.component';
import { OrderSidebar, planOf } from './order-sidebar';
import type { PriceLine } from './chart-tools';

const VIEW_KEY = 'brevant-forecast-view';
const RECENT_KEY = 'brevant-forecast-recent';
const FIRST_LIMIT = 500;
const MAX_LIMIT = 5000;
const LAST_COLOUR = '#facc15';
const CATALOGUE_WAIT_MS = 4000;

function readJson<T>(key: string, fallback: T): T {
  try {
    const text = localStorage.getItem(key);
    return text ? (JSON.parse(text) as T) : fallback;
  } catch {
    return fallback;
  }
}

/** The forecast screen: one instrument's history on a candlestick chart, levels, and the analysis panel. */
@Component({
  selector: 'app-forecast',
  imports: [
    FormsModule,
    DecimalPipe,
    DatePipe,
    TPipe,
    TnPipe,
    PriceChartComponent,
    AnalysisPanelComponent,
    BarImportComponent,
    SymbolSearchComponent,
    OrderCreateDialogComponent,
    OrderEditDialogComponent,
  ],
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: { '(document:keydown)': 'onKey($event)' },
  templateUrl: './forecast.component.html',
  styleUrl: './forecast.component.css',
})
export class ForecastComponent {
  private readonly api = inject(ForecastService);
  private readonly i18n = inject(I18nService);
  private readonly notify = inject(NotifyService);
  private readonly router = inject(Router);

  protected readonly instruments = signal<Instrument[]>([]);
  protected readonly timeframes = signal<string[]>([]);
  protected readonly symbol = signal('');
  protected readonly timeframe = signal('H1');
  protected readonly bars = signal<Bar[]>([]);
  /** Symbol and timeframe of the bars shown; a new one resets the chart's view. */
  protected readonly barsKey = signal('');
  protected readonly tick = signal<Tick | null>(null);
  protected readonly hover = signal<HoverSummary | null>(null);
  protected readonly fibo = signal<FiboPoints | null>(null);
  protected readonly orders = new RecommendedOrders(
    () => this.symbol(),
    () => this.bars(),
  );
  private readonly chart = viewChild(PriceChartComponent);
  protected readonly loading = signal(false);
  protected readonly loadError = signal('');
  protected readonly complete = signal(false);
  protected readonly updated = signal('');
  protected readonly lastPrice = signal<number | null>(null);
  protected readonly showVolume = signal(false);
  protected readonly showPivots = signal(false);
  protected readonly showLevels = signal(false);
  protected readonly panelOpen = signal(false);
  protected readonly catalogue = signal<PriceCatalogue | null>(null);
  protected readonly analysis = signal<Overlay[]>([]);
  protected readonly pivotLevels = signal<Level[]>([]);
  protected readonly swingLevels = signal<Level[]>([]);
  /** The denoise method applied to the history; empty for the raw closes. */
  protected readonly denoise = signal('');
  protected readonly denoiseMethods = signal<string[]>([]);
  /** The forecast anchor's bar time (seconds), and whether the next click on a bar sets it. */
  protected readonly anchor = signal<number | null>(null);
  protected readonly anchorMode = signal(false);
  protected readonly recent = signal<string[]>(readJson<string[]>(RECENT_KEY, []));

  protected readonly importOpen = signal(false);

  protected readonly split = computed(() => splitTimeframes(this.timeframes()));
  protected readonly ordered = computed(() => this.split().buttons);
  protected readonly digits = computed(() =>
    priceDigits(this.lastPrice() ?? this.hover()?.close ?? this.bars().at(-1)?.close ?? 0),
  );
  protected readonly spread = computed(() => spreadOf(this.tick()));
  /** Up or down by the last bar's change, for the last price's colour. */
  protected readonly lastDirection = computed(() => {
    const b = this.bars();
    if (b.length < 2) return 0;
    return Math.sign(b[b.length - 1].close - b[b.length - 2].close);
  });
  protected readonly legendBar = computed(() => this.hover() ?? hoverSummary(this.bars(), -1));
  protected readonly changeText = computed(() => signedPct(this.legendBar()?.changePct ?? null));
  protected readonly levels = computed((): Level[] => {
    const last = this.lastPrice();
    const asLevel = (l: PriceLine): Level => ({
      price: l.price,
      color: l.color,
      title: l.title,
      style: l.lineStyle ?? 'dotted',
      width: l.lineWidth ?? 1,
      actionId: l.actionId,
      actionTitle: l.actionTitle ? this.i18n.t(l.actionTitle) : undefined,
    });
    return [
      ...(last !== null
        ? [{ price: last, color: LAST_COLOUR, title: this.i18n.t('Last'), style: 'dotted' as const }]
        : []),
      ...this.markets.lines().map(asLevel),
      ...(this.showPivots() ? this.pivotLevels() : []),
      ...(this.showLevels() ? this.swingLevels() : []),
      ...this.orders.markers().map(asLevel),
    ];
  });
  /** Legend entries, each once. */
  protected readonly legend = computed(() => {
    const items: { name: string; color: string }[] = [];
    if (this.denoise() && this.bars().some((b) => b.close_dn !== undefined))
      items.push({ name: this.i18n.t('Denoised'), color: '#f59e0b' });
    items.push(...legendItems(this.analysis()));
    if (this.showPivots() && this.pivotLevels().length)
      items.push({ name: this.i18n.t('Pivots'), color: '#f97316' });
    if (this.showLevels() && this.swingLevels().length)
      items.push({ name: this.i18n.t('S/R'), color: '#22c55e' });
    if (this.fibo()) items.push({ name: 'Fibo', color: '#ff00ff' });
    const boxes = this.orders.boxes().length;
    if (boxes) items.push({ name: this.i18n.t('Orders ({count})', { count: boxes }), color: '#3b82f6' });
    if (this.markets.spotOn())
      items.push({
        name: this.i18n.t('Spot ({count})', { count: this.markets.spotRows().length }),
        color: '#22c55e',
      });
    if (this.markets.futuresOn())
      items.push({
        name: this.i18n.t('Futures ({count})', { count: this.markets.futuresRows().length }),
        color: '#22c55e',
      });
    return items;
  });
  protected readonly watermark = computed(() =>
    this.symbol() ? `${this.symbol()} · ${this.timeframe()}` : '',
  );
  protected readonly overlays = computed((): Overlay[] => {
    const points = this.denoise() ? denoisedPoints(this.bars()) : [];
    const denoised: Overlay[] = points.length
      ? [{ name: 'denoise:close', label: 'Denoised', color: '#f59e0b', width: 2, style: 'solid', points }]
      : [];
    return [...denoised, ...this.analysis()];
  });
  protected readonly range = computed(() => {
    const b = this.bars();
    return b.length ? { first: b[0].time * 1000, last: b[b.length - 1].time * 1000 } : null;
  });

  private limit = FIRST_LIMIT;
  private instrumentsReady: Promise<void> = Promise.resolve();
  private readonly metaIndex = new MetaIndexCache();
  protected readonly markets = new ExchangeMarkets(() => this.symbol(), this.barsKey, this.metaIndex);
  protected readonly sidebar = new OrderSidebar(
    () => this.symbol(),
    this.metaIndex,
    () => this.panelOpen.set(false),
  );
  private cataloguesAsked = false;
  private sequence = 0;

  constructor() {
    void this.api
      .timeframes()
      .then((t) => this.timeframes.set(t.timeframes))
      .catch((e) => this.notify.showError(e, this.i18n.t('Failed to load timeframes')));
    this.instrumentsReady = this.refreshInstruments();
    // The method catalogues wait for the first chart, so its history comes first; 4 s at most.
    const timer = setTimeout(() => this.loadCatalogues(), CATALOGUE_WAIT_MS);
    inject(DestroyRef).onDestroy(() => {
      clearTimeout(timer);
      this.markets.destroy();
    });
    const route = inject(ActivatedRoute);
    const q = route.snapshot.queryParamMap;
    const saved = readJson<{ symbol?: string; timeframe?: string }>(VIEW_KEY, {});
    const tf = (q.get('timeframe') ?? saved.timeframe ?? 'H1')
      .trim()
      .toUpperCase()
      .replace(/^PERIOD_/, '');
    const symbol = q.get('symbol') ?? saved.symbol ?? '';
    if (q.get('symbol')) void this.openFromAddress(symbol, tf, q);
    else if (symbol) this.open(symbol, tf);
    else this.timeframe.set(tf);
    // Links from other screens land here while the screen is open too; our own address updates
    // name what is already shown and change nothing.
    route.queryParamMap.pipe(takeUntilDestroyed()).subscribe((params) => {
      const s = params.get('symbol');
      if (!s) return;
      const t = (params.get('timeframe') ?? this.timeframe())
        .trim()
        .toUpperCase()
        .replace(/^PERIOD_/, '');
      void this.openFromAddress(s, t, params);
    });
  }

  private loadCatalogues(): void {
    if (this.cataloguesAsked) return;
    this.cataloguesAsked = true;
    void this.api
      .methods()
      .then((c) => this.catalogue.set(c))
      .catch((e) => this.notify.showError(e, this.i18n.t('Failed to load forecast methods')));
    void this.api
      .denoiseMethods()
      .then((c) => this.denoiseMethods.set(c.methods.filter((m) => m.available).map((m) => m.method)))
      .catch(() => this.denoiseMethods.set([]));
  }

  /** An exchange symbol in the address opens the chart symbol of its metasymbol. */
  private async openFromAddress(symbol: string, timeframe: string, params: ParamMap): Promise<void> {
    const asked = params.get('spot') === 'true' || params.get('futures') === 'true';
    if (!asked && !isExchangeForm(symbol)) {
      this.open(symbol, timeframe);
      return;
    }
    const [index] = await Promise.all([this.metaIndex.get(), this.instrumentsReady]);
    this.open(chartSymbolFor(symbol, index, this.instruments()), timeframe);
    for (const market of ['futures', 'spot'] as const)
      if (params.get(market) === 'true' && !this.markets.isOn(market)) void this.markets.start(market, true);
  }

  protected async refreshInstruments(): Promise<void> {
    try {
      this.instruments.set((await this.api.instruments()).items);
    } catch {
      this.instruments.set([]);
    }
  }

  protected open(symbol: string, timeframe = this.timeframe()): void {
    symbol = symbol.trim();
    if (!symbol || (symbol === this.symbol() && timeframe === this.timeframe())) return;
    const newSymbol = symbol !== this.symbol();
    if (newSymbol) {
      this.fibo.set(null);
      this.sidebar.close();
    }
    this.symbol.set(symbol);
    this.tick.set(null);
    this.hover.set(null);
    this.orders.clear();
    this.timeframe.set(timeframe);
    this.analysis.set([]);
    this.pivotLevels.set([]);
    this.swingLevels.set([]);
    this.lastPrice.set(null);
    this.anchor.set(null);
    this.anchorMode.set(false);
    this.limit = FIRST_LIMIT;
    localStorage.setItem(VIEW_KEY, JSON.stringify({ symbol, timeframe }));
    const recent = [symbol, ...this.recent().filter((s) => s !== symbol)].slice(0, 8);
    this.recent.set(recent);
    localStorage.setItem(RECENT_KEY, JSON.stringify(recent));
    void this.router.navigate([], { queryParams: { symbol, timeframe }, replaceUrl: true });
    if (newSymbol) this.markets.restartShown();
    void this.load();
  }

  protected async load(): Promise<void> {
    const seq = ++this.sequence;
    const symbol = this.symbol();
    const timeframe = this.timeframe();
    const previous = this.bars().length;
    this.loading.set(true);
    this.loadError.set('');
    try {
      const answer = await this.api.history(symbol, timeframe, this.limit, this.denoise() || undefined);
      if (seq !== this.sequence) return;
      this.bars.set(answer.bars.filter((b) => Number.isFinite(b.time)));
      this.barsKey.set(`${symbol}|${timeframe}`);
      this.loadCatalogues();
      this.complete.set(
        answer.bars.length < this.limit || (answer.bars.length === previous && this.limit > FIRST_LIMIT),
      );
      this.updated.set(new Date().toTimeString().slice(0, 8));
      if (this.showPivots()) void this.loadPivots();
      if (this.showLevels()) void this.loadLevels();
      this.orders.refresh();
      try {
        const tick = await this.api.tick(symbol);
        if (seq !== this.sequence) return;
        this.tick.set(tick);
        this.lastPrice.set(lastPriceOf(tick, this.bars()));
      } catch {
        if (seq === this.sequence) this.lastPrice.set(lastPriceOf(null, this.bars()));
      }
    } catch (e) {
      if (seq !== this.sequence) return;
      const message = (e as { message?: string })?.message ?? '';
      this.loadError.set(`${this.i18n.t('History fetch failed')}: ${message}`);
      this.notify.showToast(this.loadError(), 'error', 5000);
    } finally {
      if (seq === this.sequence) this.loading.set(false);
    }
  }

  protected setDenoise(method: string): void {
    this.denoise.set(method);
    if (this.symbol()) void this.load();
  }

  protected setAnchor(time: number): void {
    this.anchor.set(time);
    this.anchorMode.set(false);
  }

  protected onKey(event: KeyboardEvent): void {
    if (event.key === 'Escape' && this.anchorMode()) this.anchorMode.set(false);
  }

  protected imported(what: { symbol: string; timeframe: string }): void {
    void this.refreshInstruments();
    this.symbol.set('');
    this.open(what.symbol, what.timeframe);
  }

  protected resetView(): void {
    this.chart()?.resetView();
  }
  protected fitAll(): void {
    this.chart()?.fitAll();
  }
  protected scrollToLatest(): void {
    this.chart()?.scrollToLatest();
  }

  protected toggleFibo(): void {
    this.fibo.set(this.fibo() ? null : defaultFibo(this.bars()));
  }

  protected setTimeframe(tf: string): void {
    if (!this.symbol()) {
      this.timeframe.set(tf);
      return;
    }
    this.open(this.symbol(), tf);
  }

  protected loadMore(): void {
    if (this.loading() || this.complete()) return;
    this.limit = Math.min(this.limit * 2, MAX_LIMIT);
    void this.load();
  }

  protected togglePivots(): void {
    this.showPivots.update((v) => !v);
    if (this.showPivots()) void this.loadPivots();
  }

  protected toggleLevels(): void {
    this.showLevels.update((v) => !v);
    if (this.showLevels()) void this.loadLevels();
  }

  private async loadPivots(): Promise<void> {
    const symbol = this.symbol();
    try {
      const answer = await this.api.pivots(symbol, this.timeframe());
      if (symbol === this.symbol())
        this.pivotLevels.set(
          answer.levels.map((l) => ({ price: l.value, color: pivotColour(l.level), title: l.level })),
        );
    } catch {
      this.pivotLevels.set([]);
    }
  }

  private async loadLevels(): Promise<void> {
    const symbol = this.symbol();
    try {
      const answer = await this.api.supportResistance(symbol, this.timeframe());
      if (symbol === this.symbol())
        this.swingLevels.set(
          answer.levels.map((l) => ({
            price: l.value,
            color: l.type === 'resistance' ? '#ef4444' : '#22c55e',
            title: `${l.type === 'resistance' ? 'R' : 'S'} (${l.touches})`,
            style: 'dotted' as const,
          })),
        );
    } catch {
      this.swingLevels.set([]);
    }
  }

  protected toggleOrders(): void {
    this.orders.toggle();
    if (!this.orders.on()) this.sidebar.closeRecommendation();
  }

  protected toggleMarket(market: Market): void {
    this.markets.toggle(market);
  }

  protected togglePanel(): void {
    this.panelOpen.update((open) => !open);
    if (this.panelOpen()) this.sidebar.close();
  }

  protected newOrder(): void {
    void this.sidebar.create(
      { symbol: this.symbol(), orderType: 'BuyLimit', direction: 'Long', entry: this.lastPrice() },
      false,
    );
  }

  /** A line's "✎": a recommendation opens the create dialog, an exchange row the edit dialog. */
  protected lineAction(id: string): void {
    const plan = this.orders.planFor(id);
    if (plan) {
      void this.sidebar.create(planOf(this.symbol(), plan), true);
      return;
    }
    const at = this.markets.rowFor(id);
    if (at) this.sidebar.edit(at.market, at.row);
  }

  /** An order went through: its market shows (again) and the shown markets poll at once. */
  protected orderPlaced(market: Market): void {
    this.sidebar.close();
    if (!this.markets.isOn(market)) void this.markets.start(market, false);
    else this.markets.restartShown(false);
  }

  protected orderChanged(): void {
    this.sidebar.close();
    this.markets.restartShown(false);
  }
}

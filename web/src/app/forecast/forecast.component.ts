import { DatePipe, DecimalPipe } from '@angular/common';
import { ChangeDetectionStrategy, Component, computed, inject, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { ActivatedRoute, Router } from '@angular/router';
import { DialogModule } from 'primeng/dialog';
import { ProgressBarModule } from 'primeng/progressbar';
import { TPipe, TnPipe } from '../core/i18n/pipes';
import { I18nService } from '../core/i18n/i18n.service';
import { NotifyService } from '../core/notify.service';
import { AnalysisPanelComponent } from './analysis-panel.component';
import type { Bar, Instrument, PriceCatalogue } from './forecast-api';
import { ForecastService } from './forecast-api';
import { TIMEFRAME_ORDER, denoisedPoints, pivotColour, priceDigits, splitBarFile } from './forecast-math';
import { Level, Overlay, PriceChartComponent } from './price-chart.component';

const VIEW_KEY = 'brevant-forecast-view';
const RECENT_KEY = 'brevant-forecast-recent';
const FIRST_LIMIT = 500;
const MAX_LIMIT = 5000;
// Bar files go up in pieces the engine's request limit takes comfortably.
const PIECE_BYTES = 512 * 1024;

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
    DialogModule,
    ProgressBarModule,
    TPipe,
    TnPipe,
    PriceChartComponent,
    AnalysisPanelComponent,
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
  protected readonly loading = signal(false);
  protected readonly loadError = signal('');
  protected readonly complete = signal(false);
  protected readonly updated = signal('');
  protected readonly lastPrice = signal<number | null>(null);
  protected readonly showVolume = signal(true);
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

  protected importOpen = false;
  protected importSymbol = '';
  protected importTimeframe = 'H1';
  protected readonly importFile = signal<File | null>(null);
  protected readonly importProgress = signal<number | null>(null);
  protected readonly importResult = signal<{
    read: number;
    inserted: number;
    updated: number;
    problems: { line: number; message: string }[];
  } | null>(null);
  protected readonly importError = signal('');

  protected readonly ordered = computed(() => TIMEFRAME_ORDER.filter((t) => this.timeframes().includes(t)));
  protected readonly digits = computed(() => priceDigits(this.lastPrice() ?? this.bars().at(-1)?.close ?? 0));
  protected readonly levels = computed(() => [
    ...(this.showPivots() ? this.pivotLevels() : []),
    ...(this.showLevels() ? this.swingLevels() : []),
  ]);
  protected readonly watermark = computed(() =>
    this.symbol() ? `${this.symbol()} · ${this.timeframe()}` : '',
  );
  protected readonly overlays = computed((): Overlay[] => {
    const points = this.denoise() ? denoisedPoints(this.bars()) : [];
    const denoised: Overlay[] = points.length
      ? [{ name: 'Denoised', color: '#f59e0b', width: 2, style: 'solid', points }]
      : [];
    return [...denoised, ...this.analysis()];
  });
  protected readonly range = computed(() => {
    const b = this.bars();
    return b.length ? { first: b[0].time * 1000, last: b[b.length - 1].time * 1000 } : null;
  });

  private limit = FIRST_LIMIT;
  private sequence = 0;

  constructor() {
    void this.api
      .timeframes()
      .then((t) => this.timeframes.set(t.timeframes))
      .catch((e) => this.notify.showError(e, this.i18n.t('Failed to load timeframes')));
    void this.refreshInstruments();
    void this.api
      .methods()
      .then((c) => this.catalogue.set(c))
      .catch((e) => this.notify.showError(e, this.i18n.t('Failed to load forecast methods')));
    void this.api
      .denoiseMethods()
      .then((c) => this.denoiseMethods.set(c.methods.filter((m) => m.available).map((m) => m.method)))
      .catch(() => this.denoiseMethods.set([]));
    const q = inject(ActivatedRoute).snapshot.queryParamMap;
    const saved = readJson<{ symbol?: string; timeframe?: string }>(VIEW_KEY, {});
    const tf = (q.get('timeframe') ?? saved.timeframe ?? 'H1')
      .trim()
      .toUpperCase()
      .replace(/^PERIOD_/, '');
    const symbol = q.get('symbol') ?? saved.symbol ?? '';
    if (symbol) this.open(symbol, tf);
    else this.timeframe.set(tf);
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
    this.symbol.set(symbol);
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
      this.complete.set(
        answer.bars.length < this.limit || (answer.bars.length === previous && this.limit > FIRST_LIMIT),
      );
      this.updated.set(new Date().toTimeString().slice(0, 8));
      if (this.showPivots()) void this.loadPivots();
      if (this.showLevels()) void this.loadLevels();
      try {
        const tick = await this.api.tick(symbol);
        if (seq === this.sequence) this.lastPrice.set(tick.last || this.bars().at(-1)?.close || null);
      } catch {
        if (seq === this.sequence) this.lastPrice.set(this.bars().at(-1)?.close ?? null);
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

  protected openImport(): void {
    this.importSymbol = this.symbol();
    this.importTimeframe = this.timeframe();
    this.importFile.set(null);
    this.importResult.set(null);
    this.importError.set('');
    this.importProgress.set(null);
    this.importOpen = true;
  }

  protected chooseFile(event: Event): void {
    const file = (event.target as HTMLInputElement).files?.[0] ?? null;
    this.importFile.set(file);
    if (file && !this.importSymbol)
      this.importSymbol = file.name
        .replace(/\.[^.]+$/, '')
        .split(/[_\s-]/)[0]
        .toUpperCase();
  }

  protected async runImport(): Promise<void> {
    const file = this.importFile();
    if (!file || !this.importSymbol.trim()) return;
    this.importError.set('');
    this.importResult.set(null);
    const bytes = new Uint8Array(await file.arrayBuffer());
    // The terminal writes UTF-16LE with a byte-order mark; everything else is read as UTF-8.
    const text =
      bytes[0] === 0xff && bytes[1] === 0xfe
        ? new TextDecoder('utf-16le').decode(bytes)
        : new TextDecoder().decode(bytes);
    const pieces = splitBarFile(text, PIECE_BYTES);
    const total = { read: 0, inserted: 0, updated: 0, problems: [] as { line: number; message: string }[] };
    const symbol = this.importSymbol.trim().toUpperCase();
    try {
      for (let i = 0; i < pieces.length; i++) {
        this.importProgress.set(Math.round((i / pieces.length) * 100));
        const answer = await this.api.importPiece(symbol, this.importTimeframe, pieces[i]);
        total.read += answer.read;
        total.inserted += answer.inserted;
        total.updated += answer.updated;
        total.problems.push(...answer.problems.slice(0, 50 - total.problems.length));
      }
      this.importProgress.set(100);
      this.importResult.set(total);
      await this.refreshInstruments();
      this.symbol.set('');
      this.open(symbol, this.importTimeframe);
    } catch (e) {
      this.importProgress.set(null);
      this.importError.set((e as { message?: string })?.message ?? this.i18n.t('The import failed.'));
    }
  }
}

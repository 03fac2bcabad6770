import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  ElementRef,
  afterNextRender,
  effect,
  inject,
  input,
  output,
  viewChild,
} from '@angular/core';
import {
  CandlestickSeries,
  ColorType,
  HistogramSeries,
  IChartApi,
  ISeriesApi,
  IPriceLine,
  LineSeries,
  ITextWatermarkPluginApi,
  LineStyle,
  MouseEventParams,
  Time,
  UTCTimestamp,
  createChart,
  createTextWatermark,
} from 'lightweight-charts';
import type { Bar } from './forecast-api';

/** A line drawn over the candles: an analysis result, a level or a smoothed close. */
export interface Overlay {
  name: string;
  color: string;
  width?: 1 | 2 | 3;
  style?: 'solid' | 'dashed' | 'dotted';
  points: { time: number; value: number }[];
  /** Its own price scale (volatility), instead of the price's. */
  scale?: string;
}

/** A horizontal level across the chart. */
export interface Level {
  price: number;
  color: string;
  title: string;
  style?: 'solid' | 'dashed' | 'dotted';
}

const STEP_PATH = / step\d+$/;
const STYLE = { solid: LineStyle.Solid, dashed: LineStyle.Dashed, dotted: LineStyle.Dotted };

function themeColours() {
  const dark = document.documentElement.getAttribute('data-coreui-theme') === 'dark';
  return dark
    ? { text: '#cbd5e1', grid: '#1f2937', background: '#0f172a', watermark: 'rgba(148,163,184,0.15)' }
    : { text: '#334155', grid: '#e5e7eb', background: '#ffffff', watermark: 'rgba(100,116,139,0.15)' };
}

/** The candlestick chart: candles, volume, overlays and levels; the screen owns what is shown. */
@Component({
  selector: 'app-price-chart',
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: { '[class.anchoring]': 'anchorMode()' },
  template: `<div #host class="chart-host" data-testid="price-chart"></div>`,
  styles: `
    :host {
      display: block;
      position: relative;
      min-height: 320px;
    }
    .chart-host {
      position: absolute;
      inset: 0;
    }
    :host(.anchoring) .chart-host {
      cursor: crosshair;
    }
  `,
})
export class PriceChartComponent {
  /** Bars, oldest first. */
  readonly bars = input<readonly Bar[]>([]);
  readonly overlays = input<readonly Overlay[]>([]);
  readonly levels = input<readonly Level[]>([]);
  readonly showVolume = input(true);
  readonly digits = input(2);
  /** "XAUUSD · H1", drawn as the watermark. */
  readonly watermark = input('');
  /** The forecast anchor's bar time, drawn as one full-height candle. */
  readonly anchorTime = input<number | null>(null);
  /** While on, a plain click on a bar sets the anchor. */
  readonly anchorMode = input(false);
  /** A bar chosen as the anchor (its time). */
  readonly anchorClick = output<number>();

  private readonly host = viewChild.required<ElementRef<HTMLElement>>('host');
  private chart?: IChartApi;
  private candles?: ISeriesApi<'Candlestick'>;
  private volume?: ISeriesApi<'Histogram'>;
  private anchor?: ISeriesApi<'Candlestick'>;
  private lines = new Map<string, ISeriesApi<'Line'>>();
  private priceLines: IPriceLine[] = [];
  private mark?: ITextWatermarkPluginApi<Time>;
  private dataKey = '';

  constructor() {
    afterNextRender(() => this.create());
    inject(DestroyRef).onDestroy(() => this.chart?.remove());
    effect(() => this.drawBars(this.bars(), this.showVolume(), this.digits()));
    effect(() => this.drawOverlays(this.overlays()));
    effect(() => this.drawLevels(this.levels()));
    effect(() => this.drawWatermark(this.watermark()));
    effect(() => this.drawAnchor(this.anchorTime(), this.bars()));
  }

  private create(): void {
    const c = themeColours();
    this.chart = createChart(this.host().nativeElement, {
      autoSize: true,
      layout: { background: { type: ColorType.Solid, color: c.background }, textColor: c.text },
      grid: { vertLines: { color: c.grid }, horzLines: { color: c.grid } },
      timeScale: { timeVisible: true, secondsVisible: false, rightOffset: 8 },
      rightPriceScale: { borderVisible: false },
    });
    this.candles = this.chart.addSeries(CandlestickSeries, {
      upColor: '#22c55e',
      downColor: '#ef4444',
      wickUpColor: '#22c55e',
      wickDownColor: '#ef4444',
      borderVisible: false,
    });
    this.volume = this.chart.addSeries(HistogramSeries, {
      priceScaleId: 'volume',
      priceFormat: { type: 'volume' },
    });
    this.chart.priceScale('volume').applyOptions({ scaleMargins: { top: 0.82, bottom: 0 } });
    this.drawBars(this.bars(), this.showVolume(), this.digits());
    this.drawOverlays(this.overlays());
    this.drawLevels(this.levels());
    this.drawWatermark(this.watermark());
    this.anchor = this.chart.addSeries(CandlestickSeries, {
      upColor: 'rgba(250,204,21,0.55)',
      downColor: 'rgba(250,204,21,0.55)',
      wickUpColor: '#facc15',
      wickDownColor: '#facc15',
      borderVisible: false,
      lastValueVisible: false,
      priceLineVisible: false,
    });
    this.drawAnchor(this.anchorTime(), this.bars());
    this.chart.subscribeClick((p) => this.clicked(p));
  }

  private clicked(p: MouseEventParams<Time>): void {
    const modifier = p.sourceEvent?.altKey || p.sourceEvent?.shiftKey;
    if (typeof p.time !== 'number' || !(this.anchorMode() || modifier)) return;
    this.anchorClick.emit(p.time);
  }

  private drawAnchor(time: number | null, bars: readonly Bar[]): void {
    if (!this.anchor) return;
    if (time === null || !bars.some((b) => b.time === time)) {
      this.anchor.setData([]);
      return;
    }
    let low = Infinity;
    let high = -Infinity;
    for (const b of bars) {
      low = Math.min(low, b.low);
      high = Math.max(high, b.high);
    }
    this.anchor.setData([{ time: time as UTCTimestamp, open: low, high, low, close: high }]);
  }

  private drawBars(bars: readonly Bar[], showVolume: boolean, digits: number): void {
    if (!this.chart || !this.candles || !this.volume) return;
    const minMove = Math.pow(10, -digits);
    this.candles.applyOptions({ priceFormat: { type: 'price', precision: digits, minMove } });
    this.candles.setData(
      bars.map((b) => ({
        time: b.time as UTCTimestamp,
        open: b.open,
        high: b.high,
        low: b.low,
        close: b.close,
      })),
    );
    this.volume.applyOptions({ visible: showVolume });
    this.volume.setData(
      bars.map((b) => ({
        time: b.time as UTCTimestamp,
        value: b.tick_volume,
        color: b.close >= b.open ? 'rgba(34,197,94,0.35)' : 'rgba(239,68,68,0.35)',
      })),
    );
    // A new symbol or timeframe shows the latest 150 bars with an automatic scale.
    const key = `${bars[0]?.time ?? ''}|${bars.length ? bars[bars.length - 1].time : ''}`;
    if (key !== this.dataKey && bars.length) {
      const n = bars.length;
      const shown = Math.min(n, 150);
      this.chart.timeScale().setVisibleLogicalRange({ from: n - shown - 0.5, to: n - 1 + 8 });
      this.chart.priceScale('right').applyOptions({ autoScale: true });
    }
    this.dataKey = key;
  }

  private drawOverlays(overlays: readonly Overlay[]): void {
    if (!this.chart) return;
    const wanted = new Set(overlays.map((o) => o.name));
    for (const [name, series] of this.lines)
      if (!wanted.has(name)) {
        this.chart.removeSeries(series);
        this.lines.delete(name);
      }
    for (const o of overlays) {
      let series = this.lines.get(o.name);
      const options = {
        color: o.color,
        lineWidth: o.width ?? 2,
        lineStyle: STYLE[o.style ?? 'solid'],
        // Backtest step paths are many; only the main lines carry a label on the axis.
        title: o.points.length > 2 && !STEP_PATH.test(o.name) ? o.name : '',
        priceScaleId: o.scale ?? 'right',
        lastValueVisible: !STEP_PATH.test(o.name),
        priceLineVisible: false,
      };
      if (!series) {
        series = this.chart.addSeries(LineSeries, options);
        this.lines.set(o.name, series);
        if (o.scale)
          this.chart.priceScale(o.scale).applyOptions({ scaleMargins: { top: 0.7, bottom: 0.05 } });
      } else {
        series.applyOptions(options);
      }
      // Later points on the same time win; the chart wants them sorted and unique.
      const byTime = new Map<number, number>();
      for (const p of o.points) if (Number.isFinite(p.value)) byTime.set(p.time, p.value);
      series.setData(
        [...byTime.entries()]
          .sort((a, b) => a[0] - b[0])
          .map(([time, value]) => ({ time: time as UTCTimestamp, value })),
      );
    }
  }

  private drawLevels(levels: readonly Level[]): void {
    if (!this.candles) return;
    for (const line of this.priceLines) this.candles.removePriceLine(line);
    this.priceLines = levels.map((l) =>
      this.candles!.createPriceLine({
        price: l.price,
        color: l.color,
        lineWidth: 1,
        lineStyle: STYLE[l.style ?? 'dashed'],
        axisLabelVisible: true,
        title: l.title,
      }),
    );
  }

  private drawWatermark(text: string): void {
    if (!this.chart) return;
    this.mark?.detach();
    this.mark = undefined;
    if (!text) return;
    this.mark = createTextWatermark(this.chart.panes()[0], {
      horzAlign: 'center',
      vertAlign: 'center',
      lines: [{ text, color: themeColours().watermark, fontSize: 44, fontStyle: 'bold' }],
    });
  }
}

import { LineActionButtons } from './line-actions';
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
  CrosshairMode,
  HistogramSeries,
  IChartApi,
  ISeriesApi,
  IPriceLine,
  LineSeries,
  ITextWatermarkPluginApi,
  LineStyle,
  Logical,
  LogicalRange,
  MouseEventParams,
  Time,
  UTCTimestamp,
  createChart,
  createTextWatermark,
} from 'lightweight-charts';
import {
  FiboPoints,
  HoverSummary,
  OrderBox,
  hoverSummary,
  logicalOfTime,
  smallestInterval,
  snapPoints,
  timeOfLogical,
} from './chart-tools';
import { FiboPrimitive, Mapper, OrderBoxPrimitive } from './chart-primitives';
import { themeColours, withAlpha } from './chart-theme';
import { attachFiboDrag } from './fibo-drag';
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
  /** The title on the axis, in place of the name. */
  label?: string;
}

/** A horizontal level across the chart. */
export interface Level {
  price: number;
  color: string;
  title: string;
  style?: 'solid' | 'dashed' | 'dotted';
  width?: 1 | 2 | 3;
  /** With an id the line carries an edit button that reports it; the title is the button's. */
  actionId?: string;
  actionTitle?: string;
}

const STEP_PATH = / step\d+$/;
const STYLE = { solid: LineStyle.Solid, dashed: LineStyle.Dashed, dotted: LineStyle.Dotted };

const VISIBLE_BARS = 150;
const RIGHT_OFFSET = 8;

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
  /** Symbol and timeframe: a new key shows the latest bars again. */
  readonly dataKey = input('');
  /** Recommended trade plans drawn as boxes. */
  readonly orderOverlays = input<readonly OrderBox[]>([]);
  /** The Fibonacci tool's points; none hides it. */
  readonly fibo = input<FiboPoints | null>(null);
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
  /** The view reached the first bar: the time of that bar. */
  readonly needMoreLeft = output<number>();
  /** The hovered bar, or the last one when the pointer is off the bars. */
  readonly hoverChange = output<HoverSummary | null>();
  /** The Fibonacci points after a drag. */
  readonly fiboChange = output<FiboPoints>();
  /** A price line's edit button was clicked: its action id. */
  readonly priceLineAction = output<string>();

  private readonly host = viewChild.required<ElementRef<HTMLElement>>('host');
  private chart?: IChartApi;
  private candles?: ISeriesApi<'Candlestick'>;
  private volume?: ISeriesApi<'Histogram'>;
  private anchor?: ISeriesApi<'Candlestick'>;
  private lines = new Map<string, ISeriesApi<'Line'>>();
  private priceLines: IPriceLine[] = [];
  private overlayLevels: IPriceLine[] = [];
  private mark?: ITextWatermarkPluginApi<Time>;
  private shownKey = '';
  private firstTime: number | null = null;
  private askedFor: number | null = null;
  private interval = 60;
  private readonly map: Mapper = {
    x: (time) => this.timeToX(time),
    y: (price) => this.candles?.priceToCoordinate(price) ?? null,
  };
  private readonly fiboTool = new FiboPrimitive(this.map);
  private readonly boxes = new OrderBoxPrimitive(this.map);
  private themeWatch?: MutationObserver;
  private actions?: LineActionButtons;

  constructor() {
    afterNextRender(() => this.create());
    inject(DestroyRef).onDestroy(() => {
      this.themeWatch?.disconnect();
      this.actions?.destroy();
      this.chart?.remove();
    });
    effect(() => this.fiboTool.set(this.fibo(), this.digits()));
    effect(() => this.boxes.set(this.orderOverlays()));
    effect(() => this.drawBars(this.bars(), this.showVolume(), this.digits()));
    effect(() => this.drawOverlays(this.overlays()));
    effect(() => this.drawLevels(this.levels()));
    effect(() => this.drawWatermark(this.watermark()));
    effect(() => this.drawAnchor(this.anchorTime(), this.bars()));
  }

  /** The latest bars with an automatic price scale. */
  resetView(): void {
    const n = this.bars().length;
    if (!this.chart || !n) return;
    const shown = Math.min(n, VISIBLE_BARS);
    this.chart.timeScale().setVisibleLogicalRange({ from: n - shown - 0.5, to: n - 1 + RIGHT_OFFSET });
    this.chart.priceScale('right').applyOptions({ autoScale: true });
  }

  /** Every loaded bar in view. */
  fitAll(): void {
    this.chart?.timeScale().fitContent();
    this.chart?.priceScale('right').applyOptions({ autoScale: true });
  }

  /** The latest bar at the right edge, keeping the zoom. */
  scrollToLatest(): void {
    this.chart?.timeScale().scrollToRealTime();
  }

  private applyTheme(): void {
    const c = themeColours();
    this.chart?.applyOptions({
      layout: { background: { type: ColorType.Solid, color: c.background }, textColor: c.text },
      grid: { vertLines: { color: c.grid }, horzLines: { color: c.grid } },
      crosshair: { vertLine: { color: c.crosshair }, horzLine: { color: c.crosshair } },
      rightPriceScale: { borderColor: c.border },
      timeScale: { borderColor: c.border },
    });
    this.candles?.applyOptions({
      upColor: c.up,
      downColor: c.down,
      wickUpColor: c.up,
      wickDownColor: c.down,
    });
    this.drawBars(this.bars(), this.showVolume(), this.digits());
    this.drawWatermark(this.watermark());
  }

  private create(): void {
    const c = themeColours();
    this.chart = createChart(this.host().nativeElement, {
      autoSize: true,
      layout: {
        background: { type: ColorType.Solid, color: c.background },
        textColor: c.text,
        fontSize: 11,
        attributionLogo: false,
      },
      grid: { vertLines: { color: c.grid }, horzLines: { color: c.grid } },
      crosshair: {
        mode: CrosshairMode.Normal,
        vertLine: { color: c.crosshair, labelBackgroundColor: '#334155' },
        horzLine: { color: c.crosshair, labelBackgroundColor: '#334155' },
      },
      localization: { locale: 'en-US' },
      timeScale: {
        timeVisible: true,
        secondsVisible: false,
        rightOffset: RIGHT_OFFSET,
        minBarSpacing: 2,
        borderColor: c.border,
      },
      rightPriceScale: { borderColor: c.border, scaleMargins: { top: 0.08, bottom: 0.22 } },
    });
    this.candles = this.chart.addSeries(CandlestickSeries, {
      upColor: c.up,
      downColor: c.down,
      wickUpColor: c.up,
      wickDownColor: c.down,
      borderVisible: false,
      lastValueVisible: true,
      priceLineVisible: false,
    });
    this.candles.attachPrimitive(this.boxes);
    this.candles.attachPrimitive(this.fiboTool);
    this.volume = this.chart.addSeries(HistogramSeries, {
      priceScaleId: 'volume',
      priceFormat: { type: 'volume' },
    });
    this.chart.priceScale('volume').applyOptions({ scaleMargins: { top: 0.82, bottom: 0 } });
    this.drawBars(this.bars(), this.showVolume(), this.digits());
    this.drawOverlays(this.overlays());
    this.actions = new LineActionButtons(
      this.host().nativeElement,
      (price) => this.candles?.priceToCoordinate(price) ?? null,
      () => this.chart?.paneSize().height ?? 0,
      (id) => this.priceLineAction.emit(id),
    );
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
    this.chart.subscribeCrosshairMove((p) => this.hovered(p));
    this.chart.timeScale().subscribeVisibleLogicalRangeChange((r) => this.rangeChanged(r));
    attachFiboDrag(this.host().nativeElement, {
      points: () => this.fibo(),
      geometry: () => this.fiboTool.geometry(),
      pointAt: (e) => this.pointAt(e),
      preview: (p) => this.fiboTool.set(p, this.digits()),
      done: (p) => this.fiboChange.emit(p),
    });
    this.themeWatch = new MutationObserver(() => this.applyTheme());
    this.themeWatch.observe(document.documentElement, {
      attributes: true,
      attributeFilter: ['data-coreui-theme'],
    });
  }

  private hovered(p: MouseEventParams<Time>): void {
    const bars = this.bars();
    const index = typeof p.time === 'number' && p.point ? bars.findIndex((b) => b.time === p.time) : -1;
    this.hoverChange.emit(hoverSummary(bars, index));
  }

  /** Asks once for older bars when the view starts more than 3 bars left of the first one. */
  private rangeChanged(range: LogicalRange | null): void {
    const first = this.bars()[0]?.time;
    if (!range || first === undefined || range.from >= -3 || this.askedFor === first) return;
    this.askedFor = first;
    this.needMoreLeft.emit(first);
  }

  private timeToX(time: number): number | null {
    const logical = logicalOfTime(this.bars(), this.interval, time);
    if (logical === null || !this.chart) return null;
    return this.chart.timeScale().logicalToCoordinate(logical as Logical);
  }

  /** The time and price under a pointer, beyond the bars too. */
  private pointAt(event: PointerEvent): { x: number; y: number; time: number; price: number } | null {
    if (!this.chart || !this.candles) return null;
    const rect = this.host().nativeElement.getBoundingClientRect();
    const x = event.clientX - rect.left;
    const y = event.clientY - rect.top;
    const logical = this.chart.timeScale().coordinateToLogical(x);
    const price = this.candles.coordinateToPrice(y);
    const time = logical === null ? null : timeOfLogical(this.bars(), this.interval, logical);
    if (time === null || price === null) return null;
    return { x, y, time, price };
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
    const c = themeColours();
    this.volume.applyOptions({ visible: showVolume });
    this.volume.setData(
      bars.map((b) => ({
        time: b.time as UTCTimestamp,
        value: b.tick_volume,
        color: withAlpha(b.close >= b.open ? c.up : c.down, 0.35),
      })),
    );
    this.interval = smallestInterval(bars);
    this.chart.applyOptions({ timeScale: { secondsVisible: this.interval < 60 } });
    const key = this.dataKey();
    if (key !== this.shownKey && bars.length) {
      this.resetView();
      this.shownKey = key;
    } else if (this.firstTime !== null && bars.length && bars[0].time < this.firstTime) {
      // Older bars came in front: shift the view by as many so it stays where it was.
      const added = bars.findIndex((b) => b.time >= this.firstTime!);
      const range = this.chart.timeScale().getVisibleLogicalRange();
      if (range && added > 0)
        this.chart.timeScale().setVisibleLogicalRange({ from: range.from + added, to: range.to + added });
    }
    this.firstTime = bars[0]?.time ?? null;
  }

  private drawOverlays(overlays: readonly Overlay[]): void {
    if (!this.chart || !this.candles) return;
    // A labelled overlay of one or two points is a level, drawn as a price line at its last value.
    const isLevel = (o: Overlay) => !!o.label && o.points.length <= 2;
    const wanted = new Set(overlays.filter((o) => !isLevel(o)).map((o) => o.name));
    for (const [name, series] of this.lines)
      if (!wanted.has(name)) {
        this.chart.removeSeries(series);
        this.lines.delete(name);
      }
    for (const line of this.overlayLevels) this.candles.removePriceLine(line);
    this.overlayLevels = [];
    for (const o of overlays) {
      const points = snapPoints(this.bars(), o.points);
      if (isLevel(o)) {
        const last = points.at(-1);
        if (last)
          this.overlayLevels.push(
            this.candles.createPriceLine({
              price: last.value,
              color: o.color,
              lineWidth: o.width ?? 2,
              lineStyle: STYLE[o.style ?? 'solid'],
              axisLabelVisible: true,
              title: o.label ?? '',
            }),
          );
        continue;
      }
      let series = this.lines.get(o.name);
      const options = {
        color: o.color,
        lineWidth: o.width ?? 2,
        lineStyle: STYLE[o.style ?? 'solid'],
        // Backtest step paths are many; only the main lines carry a label on the axis.
        title: o.points.length > 2 && !STEP_PATH.test(o.name) ? (o.label ?? o.name) : '',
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
      series.setData(points.map((p) => ({ time: p.time as UTCTimestamp, value: p.value })));
    }
    this.followOverlays(overlays);
  }

  /** Overlays that reach past the last bar bring it into view when the view ends before them. */
  private followOverlays(overlays: readonly Overlay[]): void {
    const bars = this.bars();
    if (!this.chart || !bars.length) return;
    let latest = -Infinity;
    for (const o of overlays) for (const p of o.points) latest = Math.max(latest, p.time);
    const last = bars[bars.length - 1].time;
    const range = this.chart.timeScale().getVisibleLogicalRange();
    const reach = logicalOfTime(bars, this.interval, latest);
    if (latest > last && range && reach !== null && range.to < reach) this.scrollToLatest();
  }

  private drawLevels(levels: readonly Level[]): void {
    if (!this.candles) return;
    for (const line of this.priceLines) this.candles.removePriceLine(line);
    this.priceLines = levels.map((l) =>
      this.candles!.createPriceLine({
        price: l.price,
        color: l.color,
        lineWidth: l.width ?? 1,
        lineStyle: STYLE[l.style ?? 'dashed'],
        axisLabelVisible: true,
        title: l.title,
      }),
    );
    this.actions?.set(
      levels
        .filter((l) => l.actionId)
        .map((l) => ({ id: l.actionId!, title: l.actionTitle || l.title, price: l.price })),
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

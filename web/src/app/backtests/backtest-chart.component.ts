import {
  ChangeDetectionStrategy,
  Component,
  ElementRef,
  NgZone,
  OnDestroy,
  afterNextRender,
  effect,
  inject,
  input,
  viewChild,
} from '@angular/core';
import { BarChart } from 'echarts/charts';
import { GridComponent, TooltipComponent } from 'echarts/components';
import * as echarts from 'echarts/core';
import { CanvasRenderer } from 'echarts/renderers';
import {
  AreaSeries,
  ColorType,
  createChart,
  HistogramSeries,
  IChartApi,
  ISeriesApi,
  LineSeries,
  LineStyle,
  SeriesType,
  Time,
  UTCTimestamp,
} from 'lightweight-charts';
import { chartPalette } from './chart-theme';
import { ChartSeries } from './series';

echarts.use([BarChart, GridComponent, TooltipComponent, CanvasRenderer]);

const THEME_ATTRIBUTE = 'data-coreui-theme';

/**
 * The one chart of the backtest screens: time series through lightweight-charts; a chart made of
 * histograms on an index axis (distributions) through ECharts.
 */
@Component({
  selector: 'app-backtest-chart',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `<div #host class="bt-chart" [style.height.px]="height()"></div>`,
  styles: `
    .bt-chart {
      width: 100%;
    }
  `,
})
export class BacktestChartComponent implements OnDestroy {
  readonly series = input<ChartSeries[]>([]);
  readonly height = input(320);
  readonly xAxis = input<'time' | 'index'>('time');
  readonly xFormat = input<(x: number) => string>((x) => String(x));

  private readonly zone = inject(NgZone);
  private readonly host = viewChild.required<ElementRef<HTMLDivElement>>('host');
  private chart: IChartApi | null = null;
  private bars: echarts.ECharts | null = null;
  private drawn: ISeriesApi<SeriesType>[] = [];
  private observer: MutationObserver | null = null;
  private resize: ResizeObserver | null = null;
  private ready = false;

  constructor() {
    afterNextRender(() => {
      this.ready = true;
      this.zone.runOutsideAngular(() => {
        this.observer = new MutationObserver(() => this.redraw());
        this.observer.observe(document.documentElement, {
          attributes: true,
          attributeFilter: [THEME_ATTRIBUTE],
        });
        this.resize = new ResizeObserver(() => this.bars?.resize());
        this.resize.observe(this.host().nativeElement);
      });
      this.redraw();
    });
    effect(() => {
      this.series();
      this.height();
      this.xAxis();
      if (this.ready) this.redraw();
    });
  }

  private isDistribution(): boolean {
    const s = this.series();
    return this.xAxis() === 'index' && s.length > 0 && s.every((x) => x.kind === 'histogram');
  }

  private redraw(): void {
    this.zone.runOutsideAngular(() => (this.isDistribution() ? this.drawBars() : this.drawSeries()));
  }

  private drawSeries(): void {
    this.bars?.dispose();
    this.bars = null;
    const el = this.host().nativeElement;
    const palette = chartPalette(document.documentElement.getAttribute(THEME_ATTRIBUTE));
    const index = this.xAxis() === 'index';
    const format = this.xFormat();
    const options = {
      height: this.height(),
      autoSize: true,
      layout: {
        background: { type: ColorType.Solid, color: palette.background },
        textColor: palette.text,
        fontSize: 11,
        attributionLogo: false,
      },
      grid: { vertLines: { color: palette.grid }, horzLines: { color: palette.grid } },
      rightPriceScale: { borderColor: palette.border },
      timeScale: {
        borderColor: palette.border,
        timeVisible: !index,
        secondsVisible: false,
        ...(index ? { tickMarkFormatter: (t: Time) => format(Number(t)) } : {}),
      },
      ...(index ? { localization: { timeFormatter: (t: Time) => format(Number(t)) } } : {}),
    };
    if (!this.chart) this.chart = createChart(el, options);
    else this.chart.applyOptions(options);
    const chart = this.chart;
    for (const s of this.drawn) chart.removeSeries(s);
    this.drawn = [];
    for (const s of this.series()) {
      const pane = s.pane ?? 0;
      const priceFormat = s.format ? { type: 'custom' as const, formatter: s.format } : undefined;
      const common = { title: s.title, priceLineVisible: false, ...(priceFormat ? { priceFormat } : {}) };
      let api: ISeriesApi<SeriesType>;
      if (s.kind === 'histogram') {
        api = chart.addSeries(HistogramSeries, { ...common, color: s.color, lastValueVisible: false }, pane);
      } else if (s.kind === 'area') {
        api = chart.addSeries(
          AreaSeries,
          {
            ...common,
            lineColor: s.color,
            topColor: `${s.color}55`,
            bottomColor: `${s.color}08`,
            lineWidth: (s.lineWidth ?? 2) as 1 | 2 | 3 | 4,
            lastValueVisible: true,
          },
          pane,
        );
      } else {
        api = chart.addSeries(
          LineSeries,
          {
            ...common,
            color: s.color,
            lineWidth: (s.lineWidth ?? 2) as 1 | 2 | 3 | 4,
            lineStyle: s.dashed ? LineStyle.Dashed : LineStyle.Solid,
            lastValueVisible: true,
          },
          pane,
        );
      }
      api.setData(s.data.map((p) => ({ time: p.time as UTCTimestamp, value: p.value })));
      this.drawn.push(api);
    }
    const panes = chart.panes();
    if (panes.length === 2) {
      panes[0].setStretchFactor(3);
      panes[1].setStretchFactor(1);
    }
    chart.timeScale().fitContent();
  }

  private drawBars(): void {
    this.chart?.remove();
    this.chart = null;
    this.drawn = [];
    const palette = chartPalette(document.documentElement.getAttribute(THEME_ATTRIBUTE));
    const format = this.xFormat();
    const series = this.series();
    const labels = (series[0]?.data ?? []).map((p) => format(p.time));
    if (!this.bars) this.bars = echarts.init(this.host().nativeElement, undefined, { height: this.height() });
    this.bars.setOption(
      {
        backgroundColor: palette.background,
        textStyle: { color: palette.text, fontSize: 11 },
        grid: { left: 48, right: 16, top: 16, bottom: 32 },
        tooltip: { trigger: 'axis' },
        xAxis: {
          type: 'category',
          data: labels,
          axisLine: { lineStyle: { color: palette.border } },
          axisLabel: { color: palette.text },
        },
        yAxis: {
          type: 'value',
          splitLine: { lineStyle: { color: palette.grid } },
          axisLabel: { color: palette.text },
        },
        series: series.map((s) => ({
          name: s.title,
          type: 'bar',
          data: s.data.map((p) => p.value),
          itemStyle: { color: s.color },
        })),
      },
      true,
    );
  }

  ngOnDestroy(): void {
    this.observer?.disconnect();
    this.resize?.disconnect();
    this.chart?.remove();
    this.bars?.dispose();
  }
}

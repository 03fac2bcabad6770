import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  ElementRef,
  effect,
  inject,
  input,
  viewChild,
} from '@angular/core';
import { LineChart } from 'echarts/charts';
import { GridComponent, LegendComponent, TitleComponent, TooltipComponent } from 'echarts/components';
import * as echarts from 'echarts/core';
import { CanvasRenderer } from 'echarts/renderers';
import { capitalTooltip } from './analytics-logic';
import { themedCharts } from '../core/chart-theme';

echarts.use([LineChart, GridComponent, LegendComponent, TitleComponent, TooltipComponent, CanvasRenderer]);

/** One line of the capital chart: dates and balances in USD. */
export interface CapitalLine {
  name: string;
  color: string;
  points: { date: string; value: number }[];
}

/** The capital over a year, one line per series. */
@Component({
  selector: 'app-capital-chart',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `<div #chart class="chart" data-test="capital-chart"></div>`,
  styles: `
    .chart {
      width: 100%;
      height: 420px;
    }
  `,
})
export class CapitalChartComponent {
  /** The chart's title. */
  readonly title = input('');
  readonly lines = input<CapitalLine[]>([]);
  private readonly host = viewChild.required<ElementRef<HTMLDivElement>>('chart');
  private readonly charts = themedCharts();
  private chart: echarts.ECharts | null = null;

  constructor() {
    const resize = () => this.chart?.resize();
    window.addEventListener('resize', resize);
    inject(DestroyRef).onDestroy(() => {
      window.removeEventListener('resize', resize);
      this.chart?.dispose();
    });
    effect(() => {
      const lines = this.lines();
      this.chart ??= this.charts.init(this.host().nativeElement);
      this.chart.setOption(
        {
          title: { text: this.title(), left: 'center', textStyle: { fontSize: 15 } },
          legend: lines.length > 1 ? { bottom: 0, left: 'center' } : undefined,
          grid: { left: 70, right: 20, top: 40, bottom: lines.length > 1 ? 40 : 24 },
          tooltip: {
            trigger: 'item',
            formatter: (p: { value: [string, number] }) => capitalTooltip(p.value[1], p.value[0]),
          },
          xAxis: { type: 'time' },
          yAxis: { type: 'value', scale: true },
          series: lines.map((l) => ({
            name: l.name,
            type: 'line',
            showSymbol: false,
            itemStyle: { color: l.color },
            lineStyle: { color: l.color },
            data: l.points.map((p) => [p.date, p.value]),
          })),
        },
        true,
      );
    });
  }
}

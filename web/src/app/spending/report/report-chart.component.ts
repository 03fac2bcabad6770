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
import { BarChart, LineChart } from 'echarts/charts';
import { GridComponent, LegendComponent, TooltipComponent } from 'echarts/components';
import * as echarts from 'echarts/core';
import { CanvasRenderer } from 'echarts/renderers';
import { I18nService } from '../../core/i18n/i18n.service';
import { moneyNumber } from '../spending-money';
import { TrendMonth } from './report-logic';
import { themedCharts } from '../../core/chart-theme';

echarts.use([BarChart, LineChart, GridComponent, LegendComponent, TooltipComponent, CanvasRenderer]);

const INCOME_COLOR = '#2eb85c';
const EXPENSE_COLOR = '#e55353';
const SAVINGS_COLOR = '#321fdb';

interface TooltipItem {
  seriesType: string;
  seriesName: string;
  name: string;
  value: number | null;
}

/** Income and expense bars per month with the savings rate as a line on its own axis. */
@Component({
  selector: 'app-report-chart',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `<div #chart class="chart" data-test="report-chart"></div>`,
  styles: `
    .chart {
      width: 100%;
      height: 320px;
    }
  `,
})
export class ReportChartComponent {
  /** The months of the report, in order. */
  readonly months = input<TrendMonth[]>([]);
  private readonly i18n = inject(I18nService);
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
      const months = this.months();
      const t = (k: string) => this.i18n.t(k);
      const locale = this.i18n.locale;
      const whole = (v: number) => v.toLocaleString(locale, { maximumFractionDigits: 0 });
      const upToTwo = (v: number) => v.toLocaleString(locale, { maximumFractionDigits: 2 });
      this.chart ??= this.charts.init(this.host().nativeElement);
      this.chart.setOption(
        {
          legend: { bottom: 0, left: 'center' },
          grid: { left: 60, right: 50, top: 20, bottom: 50 },
          tooltip: {
            trigger: 'item',
            formatter: (p: TooltipItem) =>
              p.seriesType === 'line'
                ? `${p.name}: ${upToTwo(Number(p.value))}%`
                : `${p.seriesName} ${p.name}: ${upToTwo(Number(p.value))}`,
          },
          xAxis: { type: 'category', data: months.map((m) => m.Month) },
          yAxis: [
            { type: 'value', axisLabel: { formatter: (v: number) => whole(v) } },
            {
              type: 'value',
              scale: false,
              splitLine: { show: false },
              axisLabel: { formatter: (v: number) => `${Math.round(v)}%` },
            },
          ],
          series: [
            {
              name: t('Income'),
              type: 'bar',
              itemStyle: { color: INCOME_COLOR },
              data: months.map((m) => moneyNumber(m.Income)),
            },
            {
              name: t('Expense'),
              type: 'bar',
              itemStyle: { color: EXPENSE_COLOR },
              data: months.map((m) => moneyNumber(m.Expense)),
            },
            {
              name: t('Savings rate'),
              type: 'line',
              yAxisIndex: 1,
              itemStyle: { color: SAVINGS_COLOR },
              lineStyle: { color: SAVINGS_COLOR },
              connectNulls: false,
              data: months.map((m) => m.SavingsRate),
            },
          ],
        },
        true,
      );
    });
  }
}

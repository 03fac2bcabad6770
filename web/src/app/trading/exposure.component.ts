import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  ElementRef,
  computed,
  effect,
  inject,
  input,
  signal,
  viewChild,
} from '@angular/core';
import { BarChart } from 'echarts/charts';
import { GridComponent, TitleComponent } from 'echarts/components';
import * as echarts from 'echarts/core';
import { CanvasRenderer } from 'echarts/renderers';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { LivePosition, exposureGauge, exposureTable, gaugeTitle } from './dashboard-logic';
import { themedCharts } from '../core/chart-theme';

echarts.use([BarChart, GridComponent, TitleComponent, CanvasRenderer]);

/** Net exposure of the open positions: two bar gauges or a table per account and symbol. */
@Component({
  selector: 'app-exposure',
  imports: [TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <div class="exposure" data-test="exposure">
      <header>
        <h3>{{ 'Net Exposure' | t }}</h3>
        <button type="button" class="chip" [class.active]="mode() === 'gauge'" (click)="mode.set('gauge')">
          {{ 'Gauge' | t }}
        </button>
        <button
          type="button"
          class="chip"
          [class.active]="mode() === 'table'"
          data-test="exposure-table-view"
          (click)="mode.set('table')"
        >
          {{ 'Table' | t }}
        </button>
      </header>
      <div #chart class="exposure__chart" [hidden]="mode() !== 'gauge'"></div>
      @if (mode() === 'table') {
        <table class="grid" data-test="exposure-table">
          <thead>
            <tr>
              <th>{{ 'Account' | t }}</th>
              <th>{{ 'Symbol' | t }}</th>
              <th class="num">{{ 'Positions' | t }}</th>
              <th class="num">{{ 'Net lots' | t }}</th>
              <th class="num">{{ 'Net P&L' | t }}</th>
            </tr>
          </thead>
          <tbody>
            @for (r of table(); track r.account + r.symbol) {
              <tr>
                <td>{{ r.account }}</td>
                <td>{{ r.symbol }}</td>
                <td class="num">{{ r.count }}</td>
                <td class="num">{{ r.netLots }}</td>
                <td class="num" [class.loss]="r.netProfit < 0">{{ r.netProfit.toFixed(2) }}</td>
              </tr>
            }
          </tbody>
        </table>
      }
    </div>
  `,
  styles: `
    .exposure header {
      display: flex;
      gap: 0.5rem;
      align-items: center;
    }
    .exposure h3 {
      margin: 0 auto 0 0;
      font-size: 1rem;
    }
    .exposure__chart {
      width: 100%;
      height: 160px;
    }
    .chip {
      border: 1px solid var(--p-content-border-color, #ccc);
      background: transparent;
      color: inherit;
      border-radius: 999px;
      padding: 0.15rem 0.6rem;
      cursor: pointer;
    }
    .chip.active {
      background: var(--p-primary-color, #3b82f6);
      color: var(--p-primary-contrast-color, #fff);
    }
    .grid {
      width: 100%;
      border-collapse: collapse;
      font-size: 0.85rem;
    }
    .grid th,
    .grid td {
      padding: 0.25rem 0.5rem;
      text-align: left;
    }
    .num {
      text-align: right !important;
    }
    .loss {
      color: var(--p-red-500, #d32f2f);
    }
  `,
})
export class ExposureComponent {
  private readonly i18n = inject(I18nService);
  /** The open positions the gauge was last refreshed with. */
  readonly rows = input<LivePosition[]>([]);
  /** The accounts' balance the percentages refer to. */
  readonly balance = input(0);
  protected readonly mode = signal<'gauge' | 'table'>('gauge');
  protected readonly table = computed(() => exposureTable(this.rows()));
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
      const g = exposureGauge(this.rows(), this.balance());
      this.chart ??= this.charts.init(this.host().nativeElement);
      const bar = (title: string, value: number, color: string, top: string) => ({
        title: { text: title, top, left: 0, textStyle: { fontSize: 12 } },
        value: Math.abs(value),
        color,
      });
      const bars = [
        bar(gaugeTitle(this.i18n.t('Gainers: '), g.gainers), g.gainers, '#2e7d32', '0%'),
        bar(gaugeTitle(this.i18n.t('Loosers: '), g.losers), g.losers, '#d32f2f', '50%'),
      ];
      const max = Math.max(1, ...bars.map((b) => b.value));
      this.chart.setOption(
        {
          title: bars.map((b) => b.title),
          grid: [
            { top: 22, height: 30, left: 0, right: 10 },
            { top: 102, height: 30, left: 0, right: 10 },
          ],
          xAxis: [0, 1].map((i) => ({ type: 'value', max, gridIndex: i, show: false })),
          yAxis: [0, 1].map((i) => ({ type: 'category', data: [''], gridIndex: i, show: false })),
          series: bars.map((b, i) => ({
            type: 'bar',
            xAxisIndex: i,
            yAxisIndex: i,
            data: [b.value],
            itemStyle: { color: b.color },
            showBackground: true,
          })),
        },
        true,
      );
    });
  }
}

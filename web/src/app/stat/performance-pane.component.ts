import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  ElementRef,
  computed,
  effect,
  inject,
  input,
  viewChild,
} from '@angular/core';
import { BarChart } from 'echarts/charts';
import { GridComponent, TitleComponent, TooltipComponent } from 'echarts/components';
import * as echarts from 'echarts/core';
import { CanvasRenderer } from 'echarts/renderers';
import { TPipe } from '../core/i18n/pipes';
import { PerformancePoint } from './analytics';
import { ChangeField, paneTotals, performanceTooltip } from './analytics-logic';
import { themedCharts } from '../core/chart-theme';

echarts.use([BarChart, GridComponent, TitleComponent, TooltipComponent, CanvasRenderer]);

const GAIN_COLOR = '#00cc00';
const LOSS_COLOR = '#e55353';

/** One pane of the performance month: a bar per day of one kind of change, and its totals. */
@Component({
  selector: 'app-performance-pane',
  imports: [TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <div class="pane" [attr.data-test]="'pane-' + field()">
      <h3>{{ title() | t }}</h3>
      <div #chart class="chart"></div>
      <dl class="totals">
        <div>
          <dt>{{ 'Gains' | t }}</dt>
          <dd class="pos" data-test="gains">{{ totals().gains }}</dd>
        </div>
        <div>
          <dt>{{ 'Losses' | t }}</dt>
          <dd class="neg" data-test="losses">{{ totals().losses }}</dd>
        </div>
        <div>
          <dt>{{ 'Result' | t }}</dt>
          <dd data-test="result">{{ totals().result }}</dd>
        </div>
      </dl>
    </div>
  `,
  styles: `
    .pane {
      border: 1px solid var(--app-border);
      border-radius: 6px;
      padding: 0.75rem 1rem;
    }
    h3 {
      margin: 0 0 0.25rem;
      font-size: 1rem;
    }
    .chart {
      width: 100%;
      height: 200px;
    }
    .totals {
      display: flex;
      gap: 2rem;
      margin: 0.25rem 0 0;
    }
    .totals dt {
      font-size: 0.8rem;
      color: var(--app-muted, #6c757d);
    }
    .totals dd {
      margin: 0;
      font-weight: 600;
      font-variant-numeric: tabular-nums;
    }
    .pos {
      color: #00a000;
    }
    .neg {
      color: #e55353;
    }
  `,
})
export class PerformancePaneComponent {
  /** The pane's heading (an English key). */
  readonly title = input.required<string>();
  /** The change the pane draws. */
  readonly field = input.required<ChangeField>();
  /** The month's points, in day order. */
  readonly points = input<PerformancePoint[]>([]);
  /** The month shown, for the tooltip's weekday. */
  readonly year = input.required<number>();
  readonly month = input.required<number>();

  protected readonly totals = computed(() => paneTotals(this.points(), this.field()));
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
      const field = this.field();
      const year = this.year();
      const month = this.month();
      // Days without a change stay empty rather than drawing a zero bar.
      const days = new Date(year, month + 1, 0).getDate();
      const byDay = new Map(this.points().map((p) => [p.X, p[field]]));
      const data = Array.from({ length: days }, (_, i) => {
        const text = byDay.get(i + 1);
        const value = Number(text ?? 0);
        if (!text || value === 0) return null;
        return { value, text, itemStyle: { color: value > 0 ? GAIN_COLOR : LOSS_COLOR } };
      });
      this.chart ??= this.charts.init(this.host().nativeElement);
      this.chart.setOption(
        {
          grid: { left: 60, right: 16, top: 10, bottom: 24 },
          tooltip: {
            trigger: 'item',
            formatter: (p: { dataIndex: number; data: { text: string } }) =>
              performanceTooltip(p.data.text, year, month, p.dataIndex + 1),
          },
          xAxis: { type: 'category', data: Array.from({ length: days }, (_, i) => String(i + 1)) },
          yAxis: { type: 'value' },
          series: [{ type: 'bar', barMaxWidth: 18, data }],
        },
        true,
      );
    });
  }
}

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
import { PieChart } from 'echarts/charts';
import { TooltipComponent } from 'echarts/components';
import * as echarts from 'echarts/core';
import { LabelLayout } from 'echarts/features';
import { CanvasRenderer } from 'echarts/renderers';
import { themedCharts } from '../core/chart-theme';

echarts.use([PieChart, TooltipComponent, LabelLayout, CanvasRenderer]);

export interface PieSlice {
  name: string;
  value: number;
  color: string | null;
}

/** The month's expenses by category as an ECharts pie. */
@Component({
  selector: 'app-month-pie',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `<div #chart class="pie" data-test="month-pie"></div>`,
  styles: `
    .pie {
      width: 100%;
      height: 260px;
    }
  `,
})
export class MonthPieComponent {
  /** The slices, each with its label and USD value. */
  readonly slices = input<PieSlice[]>([]);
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
      const slices = this.slices();
      this.chart ??= this.charts.init(this.host().nativeElement);
      this.chart.setOption(
        {
          tooltip: { trigger: 'item', valueFormatter: (v: unknown) => Number(v).toFixed(2) },
          series: [
            {
              type: 'pie',
              radius: ['35%', '65%'],
              label: {
                formatter: (p: { name: string; value: number }) => `${p.name}: ${p.value.toFixed(2)}`,
              },
              data: slices.map((s) => ({
                name: s.name,
                value: s.value,
                itemStyle: s.color ? { color: s.color } : undefined,
              })),
            },
          ],
        },
        true,
      );
    });
  }
}

import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  ElementRef,
  afterNextRender,
  effect,
  inject,
  input,
} from '@angular/core';
import { PieChart } from 'echarts/charts';
import { LegendComponent, TitleComponent, TooltipComponent } from 'echarts/components';
import * as echarts from 'echarts/core';
import { CanvasRenderer } from 'echarts/renderers';
import { pieLabel } from './wallets-logic';
import { themedCharts } from '../../core/chart-theme';

echarts.use([PieChart, TitleComponent, TooltipComponent, LegendComponent, CanvasRenderer]);

/** One asset-distribution pie, 40 % of the window width minus 20 px, square. */
@Component({
  selector: 'app-asset-pie',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: '',
  host: { class: 'asset-pie' },
  styles: `
    :host {
      display: block;
      width: calc(40vw - 20px);
      height: calc(40vw - 20px);
      max-height: 520px;
      min-width: 260px;
      min-height: 260px;
    }
  `,
})
export class AssetPieComponent {
  /** The pie's heading. */
  readonly title = input('');
  /** Slices to draw. */
  readonly slices = input<{ name: string; value: number }[]>([]);

  private readonly charts = themedCharts();
  private chart: echarts.ECharts | null = null;

  constructor() {
    const host = inject(ElementRef<HTMLElement>).nativeElement as HTMLElement;
    afterNextRender(() => {
      this.chart = this.charts.init(host);
      this.draw();
    });
    effect(() => {
      this.slices();
      this.title();
      this.draw();
    });
    const resize = () => this.chart?.resize();
    window.addEventListener('resize', resize);
    inject(DestroyRef).onDestroy(() => {
      window.removeEventListener('resize', resize);
      this.chart?.dispose();
    });
  }

  private draw(): void {
    if (!this.chart) return;
    this.chart.setOption(
      {
        title: { text: this.title(), left: 'center', textStyle: { fontSize: 14 } },
        tooltip: { trigger: 'item' },
        series: [
          {
            type: 'pie',
            radius: '60%',
            data: this.slices(),
            label: {
              formatter: (p: { name: string; value: number; percent: number }) =>
                pieLabel(p.name, Number(p.value), Number(p.percent)),
            },
          },
        ],
      },
      true,
    );
  }
}

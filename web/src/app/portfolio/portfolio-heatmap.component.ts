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
import { TreemapChart } from 'echarts/charts';
import { TooltipComponent } from 'echarts/components';
import * as echarts from 'echarts/core';
import { CanvasRenderer } from 'echarts/renderers';
import { themedCharts } from '../core/chart-theme';

echarts.use([TreemapChart, TooltipComponent, CanvasRenderer]);

/** One tile: its label, its area (dollars) and its colour. */
export interface HeatTile {
  name: string;
  label: string;
  value: number;
  color: string;
}

/** The portfolio as a tree map, tiles sized by value and coloured by their movement. */
@Component({
  selector: 'app-portfolio-heatmap',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `<div #chart class="heatmap" data-test="portfolio-heatmap"></div>`,
  styles: `
    .heatmap {
      width: 100%;
      height: max(400px, calc(100vh - 320px));
    }
  `,
})
export class PortfolioHeatmapComponent {
  /** The tiles to draw. */
  readonly tiles = input<HeatTile[]>([]);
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
      const tiles = this.tiles();
      this.chart ??= this.charts.init(this.host().nativeElement);
      // With nothing of value every tile gets the same area, so the coins still show.
      const anyValue = tiles.some((t) => t.value > 0);
      this.chart.setOption(
        {
          tooltip: { formatter: (p: { data: HeatTile }) => p.data.label.replace(/\n/g, '<br>') },
          series: [
            {
              type: 'treemap',
              roam: false,
              nodeClick: false,
              breadcrumb: { show: false },
              label: {
                formatter: (p: { data: HeatTile }) => p.data.label,
                color: '#fff',
                fontSize: 14,
                fontWeight: 600,
              },
              data: tiles.map((t) => ({
                ...t,
                value: anyValue ? t.value : 1,
                itemStyle: { color: t.color },
              })),
            },
          ],
        },
        true,
      );
    });
  }

  /** The picture of the map, for saving. */
  pngDataUrl(): string | null {
    return this.chart?.getDataURL({ type: 'png', pixelRatio: 2, backgroundColor: '#fff' }) ?? null;
  }
}

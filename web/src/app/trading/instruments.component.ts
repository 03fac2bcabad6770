import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  ElementRef,
  effect,
  inject,
  signal,
  viewChild,
} from '@angular/core';
import { FormsModule } from '@angular/forms';
import { firstValueFrom } from 'rxjs';
import { BarChart } from 'echarts/charts';
import { GridComponent, TooltipComponent } from 'echarts/components';
import * as echarts from 'echarts/core';
import { CanvasRenderer } from 'echarts/renderers';
import { TPipe } from '../core/i18n/pipes';
import { PageBase } from '../core/page-base';
import { DealsService } from './deals-api';
import { INSTRUMENT_COUNT, profitBars, symbolTooltip } from './trading-rules';
import type { SymbolStatistics } from './trading-types';
import { themedCharts } from '../core/chart-theme';

echarts.use([BarChart, GridComponent, TooltipComponent, CanvasRenderer]);

/** Profit per instrument over the statistics period, as a bar chart of the first instruments. */
@Component({
  selector: 'app-instruments',
  imports: [FormsModule, TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './instruments.component.html',
  styleUrls: ['../config/screen.css', './deals-history.component.css'],
})
export class InstrumentsComponent extends PageBase {
  private readonly api = inject(DealsService);
  private readonly host = viewChild.required<ElementRef<HTMLDivElement>>('chart');
  private readonly charts = themedCharts();
  private chart: echarts.ECharts | null = null;
  protected readonly option = signal(1);
  protected readonly stats = signal<SymbolStatistics | null>(null);

  constructor() {
    super();
    const resize = () => this.chart?.resize();
    window.addEventListener('resize', resize);
    inject(DestroyRef).onDestroy(() => {
      window.removeEventListener('resize', resize);
      this.chart?.dispose();
    });
    effect(() => {
      const bars = profitBars(this.stats()?.Symbols ?? []);
      this.chart ??= this.charts.init(this.host().nativeElement);
      this.chart.setOption(
        {
          tooltip: {
            trigger: 'axis',
            formatter: (items: { name: string; value: number }[]) =>
              items.map((i) => symbolTooltip(i.value, i.name)).join('<br>'),
          },
          grid: { left: 60, right: 20, top: 20, bottom: 80 },
          xAxis: { type: 'category', data: bars.map((b) => b.name), axisLabel: { rotate: 45 } },
          yAxis: { type: 'value' },
          series: [
            {
              type: 'bar',
              data: bars.map((b) => ({
                value: b.value,
                itemStyle: { color: b.value < 0 ? '#d32f2f' : '#2e7d32' },
              })),
            },
          ],
        },
        true,
      );
    });
    this.load();
  }

  protected setOption(value: number): void {
    this.option.set(Number(value));
    this.load();
  }

  protected load(): void {
    firstValueFrom(this.api.symbolStatistics(INSTRUMENT_COUNT, this.option()))
      .then((s) => this.stats.set(s))
      .catch((e) => this.logNotifyError(e));
  }
}

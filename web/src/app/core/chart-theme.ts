import { effect, inject, untracked } from '@angular/core';
import * as echarts from 'echarts/core';
import { ThemeService } from './theme.service';

const LIGHT = 'brevant-light';
const DARK = 'brevant-dark';

const axis = (line: string, label: string, split: string) => ({
  axisLine: { lineStyle: { color: line } },
  axisTick: { lineStyle: { color: line } },
  axisLabel: { color: label },
  splitLine: { lineStyle: { color: [split] } },
});

// The charts sit on the screens' own surfaces, so both themes keep a transparent background and
// only the text, axes and grid lines follow the shell's colours.
echarts.registerTheme(LIGHT, { backgroundColor: 'transparent' });
echarts.registerTheme(DARK, {
  backgroundColor: 'transparent',
  textStyle: { color: '#c9ced6' },
  title: { textStyle: { color: '#e3e6eb' }, subtextStyle: { color: '#9aa3b0' } },
  legend: { textStyle: { color: '#c9ced6' } },
  tooltip: { backgroundColor: '#1e222a', borderColor: '#323844', textStyle: { color: '#e3e6eb' } },
  categoryAxis: axis('#4a5160', '#9aa3b0', '#2a2f3a'),
  valueAxis: axis('#4a5160', '#9aa3b0', '#2a2f3a'),
  timeAxis: axis('#4a5160', '#9aa3b0', '#2a2f3a'),
  logAxis: axis('#4a5160', '#9aa3b0', '#2a2f3a'),
  visualMap: { textStyle: { color: '#c9ced6' } },
  pie: { label: { color: '#c9ced6', textBorderWidth: 0 } },
});

/**
 * Charts that follow the light and dark theme. Call in a component's constructor; charts made
 * with `init` switch theme with the shell and keep their options.
 */
export function themedCharts() {
  const theme = inject(ThemeService);
  const charts = new Set<echarts.ECharts>();
  const name = () => (theme.isDark() ? DARK : LIGHT);
  effect(() => {
    const current = name();
    untracked(() => charts.forEach((chart) => !chart.isDisposed() && chart.setTheme(current)));
  });
  return {
    init(host: HTMLElement, opts?: Parameters<typeof echarts.init>[2]): echarts.ECharts {
      const chart = echarts.init(host, name(), opts);
      charts.add(chart);
      return chart;
    },
  };
}

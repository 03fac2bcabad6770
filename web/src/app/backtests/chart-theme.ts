/** Colours of the backtest charts for the page theme ("light", anything else is dark). */
export interface ChartPalette {
  background: string;
  text: string;
  grid: string;
  border: string;
}

export function chartPalette(theme: string | null): ChartPalette {
  return theme === 'light'
    ? { background: '#ffffff', text: '#475569', grid: '#e2e8f0', border: '#cbd5e1' }
    : { background: '#0f172a', text: '#94a3b8', grid: '#1e293b', border: '#1e293b' };
}

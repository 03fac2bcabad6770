// The chart's palettes, dark and light, as the page's theme attribute picks them.

/** Dark unless the page asks for the light theme. */
export function themeColours() {
  const light = document.documentElement.getAttribute('data-coreui-theme') === 'light';
  return light
    ? {
        background: '#ffffff',
        text: '#475569',
        grid: '#e2e8f0',
        border: '#cbd5e1',
        up: '#16a34a',
        down: '#dc2626',
        crosshair: '#94a3b8',
        watermark: 'rgba(71, 85, 105, 0.08)',
      }
    : {
        background: '#0f172a',
        text: '#94a3b8',
        grid: '#1e293b',
        border: '#1e293b',
        up: '#22c55e',
        down: '#ef4444',
        crosshair: '#64748b',
        watermark: 'rgba(148, 163, 184, 0.08)',
      };
}

export function withAlpha(hex: string, alpha: number): string {
  const n = parseInt(hex.slice(1), 16);
  return `rgba(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255}, ${alpha})`;
}

#!/usr/bin/env node
// The deals history's metrics line over 20,000 closed trades, with the same code the browser runs
// (bundled from the web sources with the esbuild that comes with the web packages). Run by hand:
//   node bench/trading_metrics_bench.mjs
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const POSITIONS = 20_000;
const RUNS = 50;
const here = dirname(fileURLToPath(import.meta.url));
const web = join(here, '..', 'web');
const out = mkdtempSync(join(tmpdir(), 'brevant-metrics-bench-'));
try {
  const bundle = join(out, 'rules.mjs');
  execFileSync(join(web, 'node_modules', '.bin', 'esbuild'), [
    join(web, 'src', 'app', 'trading', 'deal-metrics.ts'),
    '--bundle',
    '--format=esm',
    '--platform=node',
    `--outfile=${bundle}`,
    '--log-level=warning',
  ]);
  const { dealMetrics, filterRows, NO_FILTERS } = await import(pathToFileURL(bundle).href);

  // A fixed pseudo-random stream, so every run measures the same trades.
  let seed = 20261221;
  const next = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  const symbols = ['EURUSD', 'XAUUSD', 'US500', 'BTCUSD', 'GBPJPY', 'USOIL'];
  const rows = Array.from({ length: POSITIONS }, (_, i) => ({
    PositionId: String(i),
    Account: String(1000 + (i % 3)),
    Broker: 'Bench',
    Symbol: symbols[i % symbols.length],
    Type: i % 2,
    Lots: (Math.floor(next() * 100) / 100 + 0.01).toFixed(2),
    OpenTime: '2026-01-02T10:00:00',
    OpenPrice: '1.10000',
    CloseTime: '2026-01-02T12:00:00',
    ClosePrice: '1.10100',
    Profit: ((next() - 0.45) * 500).toFixed(2),
    Commission: (-next() * 5).toFixed(2),
    Swap: ((next() - 0.5) * 2).toFixed(2),
    Fee: '0.00',
    CloseReason: '',
    Magic: '',
    Comment: '',
  }));

  const time = (label, fn) => {
    fn();
    const samples = [];
    for (let i = 0; i < RUNS; i++) {
      const t0 = performance.now();
      fn();
      samples.push(performance.now() - t0);
    }
    samples.sort((a, b) => a - b);
    const median = samples[Math.floor(RUNS / 2)];
    console.log(`${label}: median ${median.toFixed(2)} ms, max ${samples.at(-1).toFixed(2)} ms (${RUNS} runs, target 30 ms)`);
  };
  time(`metrics over ${POSITIONS.toLocaleString('en')} positions`, () => dealMetrics(rows));
  time('filter (loss, one account) + metrics', () =>
    dealMetrics(filterRows(rows, { ...NO_FILTERS, outcome: 'loss', account: '1001' })),
  );
} finally {
  rmSync(out, { recursive: true, force: true });
}

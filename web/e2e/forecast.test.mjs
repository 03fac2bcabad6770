// The forecast screen in Chromium against the real engine: a bar file imported through the page,
// timeframes switched, levels toggled, and price, volatility and backtest runs of the engine.
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser } from './browser.mjs';
import { api, ENGINE_ORIGIN, startEngine } from './engine.mjs';

const EMAIL = 'forecast@brevant.test';
const PASSWORD = 'Forecast-Pass-2026';
const START = Date.UTC(2024, 0, 1) / 1000;

/** 30 days of H1 bars in the terminal's own export form, UTF-16LE with its mark. */
function barFile() {
  const lines = ['<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<TICKVOL>\t<VOL>\t<SPREAD>'];
  let price = 2000;
  for (let h = 0; h < 24 * 30; h++) {
    const d = new Date((START + h * 3600) * 1000);
    const open = price;
    price = 2000 + 40 * Math.sin(h / 30) + h * 0.05 + 3 * Math.sin(h * 1.7);
    const hi = Math.max(open, price) + 1.25;
    const lo = Math.min(open, price) - 1.25;
    const day = d.toISOString().slice(0, 10).replaceAll('-', '.');
    const time = d.toISOString().slice(11, 19);
    lines.push(
      `${day}\t${time}\t${open.toFixed(2)}\t${hi.toFixed(2)}\t${lo.toFixed(2)}\t${price.toFixed(2)}\t${100 + (h % 7)}\t0\t12`,
    );
  }
  const text = '\uFEFF' + lines.join('\r\n') + '\r\n';
  const bytes = Buffer.alloc(text.length * 2);
  for (let i = 0; i < text.length; i++) bytes.writeUInt16LE(text.charCodeAt(i), i * 2);
  return bytes;
}

describe('forecast screen', () => {
  let engine;
  let browser;
  let page;
  const errors = [];

  before(async () => {
    engine = await startEngine();
    const path = join(engine.dataDir, 'forecast.sqlite');
    const created = await api('POST', '/api/vault/CreateVault', {
      path,
      secured: false,
      email: EMAIL,
      cred: PASSWORD,
    });
    assert.ok(created.status < 300, created.text);
    const opened = await api('POST', '/api/vault/SwitchVault', { path, pwd: null });
    assert.ok(opened.status < 300, opened.text);
    browser = await launchBrowser();
    page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    page.on('pageerror', (error) => errors.push(error.message));
    await page.goto(`${ENGINE_ORIGIN}/#/login`);
    await page.fill('#login-email', EMAIL);
    await page.fill('#login-password', PASSWORD);
    await page.click('button[type=submit]');
    await page.locator('[data-test=sidebar]').waitFor();
  });

  after(async () => {
    await browser?.close();
    await engine?.stop();
  });

  test('importing a bar file opens the instrument on the chart', async () => {
    await page.goto(`${ENGINE_ORIGIN}/#/forecast`);
    await page.locator('[data-testid=forecast-empty]').waitFor();
    const file = join(mkdtempSync(join(tmpdir(), 'bars-')), 'XAUUSD_H1.csv');
    writeFileSync(file, barFile());
    await page.click('[data-testid=import-bars]');
    await page.setInputFiles('[data-testid=import-file]', file);
    assert.equal(await page.inputValue('[data-testid=import-symbol]'), 'XAUUSD');
    await page.selectOption('[data-testid=import-timeframe]', 'H1');
    await page.click('[data-testid=import-run]');
    const result = page.locator('[data-testid=import-result]');
    await result.waitFor();
    assert.equal((await result.textContent()).trim(), 'Read 720 bars: 720 new, 0 updated.');
    await page.click('[data-testid=import-close]');
    await page.locator('[data-testid=forecast-status]', { hasText: '500 bars' }).waitFor();
    assert.match(await page.locator('[data-testid=last-price]').textContent(), /\d,?\d{3}\.\d{2}/);
    await page.locator('[data-testid=price-chart] canvas').first().waitFor();
  });

  test('timeframes aggregate on the engine and levels toggle', async () => {
    await page.click('[data-testid=tf-D1]');
    await page.locator('[data-testid=forecast-status]', { hasText: '30 bars' }).waitFor();
    assert.match(page.url(), /timeframe=D1/);
    await page.click('[data-testid=tf-H1]');
    await page.locator('[data-testid=forecast-status]', { hasText: '500 bars' }).waitFor();
    await page.click('[data-testid=toggle-pivots]');
    await page.click('[data-testid=toggle-sr]');
    assert.equal(
      await page
        .getAttribute('[data-testid=toggle-pivots]', 'class')
        .then((c) => c.includes('p-button-outlined')),
      false,
    );
  });

  test('a price forecast, a volatility forecast and a backtest of three methods', async () => {
    await page.click('[data-testid=toggle-analysis]');
    await page.locator('[data-testid=analysis-panel]').waitFor();
    await page.selectOption('[data-testid=price-method]', 'theta');
    await page.fill('[data-testid=price-horizon]', '24');
    await page.click('[data-testid=run-forecast]');
    const summary = page.locator('[data-testid=price-summary]');
    await summary.waitFor();
    assert.match(await summary.textContent(), /Forecast · theta/);
    assert.match(await summary.textContent(), /24 bars/);

    await page.getByRole('tab', { name: 'Volatility' }).click();
    await page.selectOption('[data-testid=vol-method]', 'garch');
    await page.click('[data-testid=run-volatility]');
    await page.locator('[data-testid=vol-summary]', { hasText: 'Annualised' }).waitFor();

    await page.getByRole('tab', { name: 'Backtest' }).click();
    for (const m of ['naive', 'drift', 'theta']) await page.check(`[data-testid=bt-${m}]`);
    await page.click('[data-testid=run-backtest]');
    const table = page.locator('[data-testid=backtest-table] tbody tr');
    await table.nth(2).waitFor();
    assert.equal(await table.count(), 3);
    assert.deepEqual(errors, []);
  });
});

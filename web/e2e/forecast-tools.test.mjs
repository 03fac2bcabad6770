// The forecast screen's chart tools in Chromium against the real engine: the symbol search, the
// legend, scroll-back loading to the full history, the Fibonacci tool, recommended orders (none
// yet), the view controls, and the panel's typed parameters for volatility and backtests.
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, openPage, signIn } from './browser.mjs';
import { api, createVault, ENGINE_ORIGIN, startEngine, switchVault } from './engine.mjs';
import { importBarFile } from './forecast-fixture.mjs';

const EMAIL = 'tools@brevant.test';
const PASSWORD = 'Tools-Pass-2026';

describe('forecast chart tools', () => {
  let engine;
  let browser;
  let page;
  const errors = [];

  before(async () => {
    engine = await startEngine();
    const path = join(engine.dataDir, 'vaults', 'tools.sqlite');
    await createVault(path, EMAIL, PASSWORD);
    await switchVault(path);
    browser = await launchBrowser();
    page = await openPage(browser, { onError: (message) => errors.push(message) });
    await signIn(page, EMAIL, PASSWORD);
    await page.locator('[data-test=sidebar]').waitFor();
    await importBarFile(page, mkdtempSync(join(tmpdir(), 'bars-')), 'XAUUSD_H1.csv');
  });

  after(async () => {
    await browser?.close();
    await engine?.stop();
  });

  test('the search box finds instruments, opens them with Enter and lists the recent ones', async () => {
    await page.goto(`${ENGINE_ORIGIN}/#/forecast?symbol=NONE&timeframe=H1`);
    await page.locator('[data-testid=no-history]').waitFor();
    const box = page.locator('[data-testid=symbol-search]');
    await box.fill('xau');
    await page.locator('[data-testid=symbol-XAUUSD]').waitFor();
    assert.equal(await page.getAttribute('[data-testid=symbol-XAUUSD]', 'aria-selected'), 'true');
    await box.press('Enter');
    await page.locator('[data-testid=forecast-status]', { hasText: '500 bars' }).waitFor();
    assert.match(page.url(), /symbol=XAUUSD/);
    await box.click();
    const recent = page.locator('[data-testid=symbol-results]');
    await recent.waitFor();
    assert.match(await recent.textContent(), /Recent\s*XAUUSD\s*NONE/);
    await box.press('Escape');
    await recent.waitFor({ state: 'detached' });
  });

  test('an exchange symbol in the address opens the chart symbol of its base', async () => {
    await page.goto(`${ENGINE_ORIGIN}/#/forecast?symbol=NONE&timeframe=H1`);
    await page.locator('[data-testid=no-history]').waitFor();
    await page.goto(`${ENGINE_ORIGIN}/#/forecast?symbol=XAU-USD&timeframe=H1&spot=true`);
    await page.waitForURL(/symbol=XAUUSD/);
    await page.locator('[data-testid=forecast-status]', { hasText: '500 bars' }).waitFor();
  });

  test('the legend follows the pointer and scrolling back loads the full history', async () => {
    const legend = page.locator('[data-testid=chart-legend]');
    await page.mouse.move(0, 0);
    assert.match(await legend.textContent(), /XAUUSD · H1\s*30 Jan 2024 23:00/);
    const chart = page.locator('[data-testid=price-chart]');
    const box = await chart.boundingBox();
    await page.mouse.move(box.x + box.width * 0.3, box.y + box.height * 0.5);
    await page.waitForFunction(
      () => !/30 Jan 2024 23:00/.test(document.querySelector('[data-testid=chart-legend]').textContent),
    );
    assert.match(
      await legend.textContent(),
      /O [\d,.]+\s*H [\d,.]+\s*L [\d,.]+\s*C [\d,.]+\s*[+-]\d+\.\d{2}%/,
    );

    // Dragging the chart to the right shows older bars until the engine has no more.
    const older = page.waitForRequest(
      (r) => r.url().includes('/forecast/history') && r.url().includes('limit=1000'),
    );
    for (let i = 0; i < 6; i++) {
      await page.mouse.move(box.x + box.width * 0.2, box.y + box.height * 0.5);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width * 0.9, box.y + box.height * 0.5, { steps: 8 });
      await page.mouse.up();
    }
    await older;
    await page.locator('[data-testid=forecast-status]', { hasText: '720 bars' }).waitFor();
    await page.locator('[data-testid=forecast-status]', { hasText: 'full history' }).waitFor();
    for (const control of ['reset-view', 'fit-all', 'jump-latest'])
      await page.click(`[data-testid=${control}]`);
  });

  test('the Fibonacci tool toggles and there are no recommended orders yet', async () => {
    await page.click('[data-testid=toggle-fibo]');
    // The button shows its new state on the page's next render.
    await page.locator('[data-testid=toggle-fibo][aria-pressed=true]').waitFor();
    await page.locator('[data-testid=chart-legend]', { hasText: 'Fibo' }).waitFor();
    await page.click('[data-testid=toggle-fibo]');
    await page.locator('[data-testid=toggle-fibo][aria-pressed=false]').waitFor();

    const asked = page.waitForResponse((r) => r.url().includes('/api/bots/RecommendedOrders?symbol=XAUUSD'));
    await page.click('[data-testid=toggle-orders]');
    assert.deepEqual(await (await asked).json(), []);
    await page.getByText('No recommended orders for XAUUSD').waitFor();
    const pressed = await page.getAttribute('[data-testid=toggle-orders]', 'class');
    assert.ok(pressed.includes('p-button-outlined'));
  });

  test('a recommendation draws its take-profit and stop-loss boxes', async () => {
    // No bot here writes trade plans, so the browser is handed one as the bots' endpoint would.
    await page.route('**/api/bots/RecommendedOrders?symbol=XAUUSD', (route) =>
      route.fulfill({
        contentType: 'application/json',
        body: JSON.stringify([
          {
            Id: 1,
            Symbol: 'XAUUSD',
            OrderType: 'SELL_LIMIT',
            Strategy: 'swing',
            Entry: 2000,
            SL: 2010,
            TP: 1980,
          },
          { Id: 2, Symbol: 'XAUUSD', OrderType: 'BUY', Entry: 2000, SL: Number.NaN, TP: 2020 },
        ]),
      }),
    );
    await page.click('[data-testid=toggle-orders]');
    await page.locator('[data-testid=chart-legend]', { hasText: 'Orders (1)' }).waitFor();
    const classes = await page.getAttribute('[data-testid=toggle-orders]', 'class');
    assert.ok(!classes.includes('p-button-outlined'));
    await page.click('[data-testid=toggle-orders]');
    await page.waitForFunction(
      () => !document.querySelector('[data-testid=chart-legend]').textContent.includes('Orders ('),
    );
    await page.unroute('**/api/bots/RecommendedOrders?symbol=XAUUSD');
  });

  test('volatility parameters, the expected move and per-method backtest parameters', async () => {
    await page.click('[data-testid=toggle-analysis]');
    await page.locator('[data-testid=analysis-panel]').waitFor();
    await page.getByRole('tab', { name: 'Volatility' }).click();
    await page.click('[data-testid=vol-method] [data-testid=method-ewma]');
    await page.fill('[data-testid=vol-params] [data-testid=param-lambda]', '0.9');
    const volSent = page.waitForRequest((r) => r.url().endsWith('/forecast/volatility'));
    await page.click('[data-testid=run-volatility]');
    assert.deepEqual((await volSent).postDataJSON().params, { lambda: 0.9 });
    const move = page.locator('[data-testid=vol-expected-move]');
    await move.waitFor();
    assert.match(await move.textContent(), /^\s*±\d+\.\d{2}\s*$/);

    await page.getByRole('tab', { name: 'Price' }).click();
    await page.click('[data-testid=price-method] [data-testid=method-ar_returns]');
    await page.fill('[data-testid=price-params] [data-testid=param-lags]', '2');
    await page.getByRole('tab', { name: 'Backtest' }).click();
    for (const m of ['ar_returns', 'naive'])
      await page.click(`[data-testid=bt-methods] [data-testid=method-${m}]`);
    const btSent = page.waitForRequest((r) => r.url().endsWith('/forecast/backtest'));
    await page.click('[data-testid=run-backtest]');
    assert.deepEqual((await btSent).postDataJSON().params_per_method, { ar_returns: { lags: 2 } });
    await page.locator('[data-testid=backtest-table] tbody tr').nth(1).waitFor();
    assert.deepEqual(errors, []);
  });
});

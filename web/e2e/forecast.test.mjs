// The forecast screen in Chromium against the real engine: a bar file imported through the page,
// timeframes switched, levels toggled, price, volatility and backtest runs of the engine, the
// denoised history and forecasts from an anchor bar.
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, openPage, signIn } from './browser.mjs';
import { createVault, ENGINE_ORIGIN, startEngine, switchVault } from './engine.mjs';
import { barFile } from './forecast-fixture.mjs';

const EMAIL = 'forecast@brevant.test';
const PASSWORD = 'Forecast-Pass-2026';

describe('forecast screen', () => {
  let engine;
  let browser;
  let page;
  const errors = [];

  before(async () => {
    engine = await startEngine();
    const path = join(engine.dataDir, 'vaults', 'forecast.sqlite');
    await createVault(path, EMAIL, PASSWORD);
    await switchVault(path);
    browser = await launchBrowser();
    page = await openPage(browser, { onError: (message) => errors.push(message) });
    await signIn(page, EMAIL, PASSWORD);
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
    // Without stored favourites the offered defaults lead the list; unavailable rows say why.
    const rows = page.locator('[data-testid=price-method] li[role=option]');
    await rows.first().waitFor();
    assert.deepEqual((await rows.evaluateAll((li) => li.map((e) => e.dataset.testid))).slice(0, 4), [
      'method-hmm_mc',
      'method-analog',
      'method-chronos2',
      'method-ensemble',
    ]);
    assert.match(await rows.first().textContent(), /Requires: a hidden Markov model runtime/);
    await rows.first().click({ force: true });
    assert.equal((await page.textContent('[data-testid=picker-chosen]')).trim(), 'ets');
    await page.click('[data-testid=price-method] [data-testid=star-theta]');
    assert.deepEqual(
      JSON.parse(await page.evaluate(() => localStorage.getItem('brevant-forecast-favorites-price'))),
      ['hmm_mc', 'analog', 'chronos2', 'ensemble', 'theta'],
    );
    await page.click('[data-testid=price-method] [data-testid=method-theta]');
    await page.fill('[data-testid=price-horizon]', '24');
    await page.click('[data-testid=run-forecast]');
    const summary = page.locator('[data-testid=price-summary]');
    await summary.waitFor();
    assert.match(await summary.textContent(), /Forecast · theta/);
    assert.match(await summary.textContent(), /24 bars/);

    await page.getByRole('tab', { name: 'Volatility' }).click();
    await page.click('[data-testid=vol-method] [data-testid=method-garch]');
    await page.click('[data-testid=run-volatility]');
    await page.locator('[data-testid=vol-summary]', { hasText: 'Annualised' }).waitFor();

    await page.getByRole('tab', { name: 'Backtest' }).click();
    for (const m of ['naive', 'drift', 'theta'])
      await page.click(`[data-testid=bt-methods] [data-testid=method-${m}]`);
    await page.locator('[data-testid=bt-methods]', { hasText: '3 selected' }).waitFor();
    await page.click('[data-testid=run-backtest]');
    const table = page.locator('[data-testid=backtest-table] tbody tr');
    await table.nth(2).waitFor();
    assert.equal(await table.count(), 3);
    assert.deepEqual(errors, []);
  });

  test('the denoised overlay and a forecast from an anchor bar', async () => {
    const denoised = page.waitForResponse((r) => r.url().includes('denoise_method=ema') && r.ok());
    await page.selectOption('[data-testid=denoise-select]', 'ema');
    const bars = (await (await denoised).json()).bars;
    assert.ok(bars.every((b) => Number.isFinite(b.close_dn)));
    await page.locator('[data-testid=status-denoise]', { hasText: 'denoise: ema' }).waitFor();

    // Anchor mode: a plain click on a bar sets the anchor and leaves the mode; Escape leaves it too.
    const chart = page.locator('[data-testid=price-chart]');
    const box = await chart.boundingBox();
    await page.click('[data-testid=anchor-mode]');
    await page.locator('[data-testid=anchor-banner]').waitFor();
    await page.keyboard.press('Escape');
    await page.locator('[data-testid=anchor-banner]').waitFor({ state: 'detached' });
    assert.equal(await page.locator('[data-testid=status-anchor]').count(), 0);
    await page.getByRole('tab', { name: 'Price' }).click();
    assert.ok(await page.isDisabled('[data-testid=run-from-anchor]'));
    await page.click('[data-testid=anchor-mode]');
    await chart.click({ position: { x: box.width * 0.4, y: box.height * 0.5 } });
    await page.locator('[data-testid=anchor-banner]').waitFor({ state: 'detached' });
    const status = page.locator('[data-testid=status-anchor]');
    await status.waitFor();
    const first = (await status.textContent()).trim();
    assert.match(first, /⚓ anchor \d{2} \w{3} \d{2}:\d{2}/);
    // Alt+click moves it anytime (paced, so the chart does not read the two clicks as a double-click).
    await page.waitForTimeout(600);
    await chart.click({ position: { x: box.width * 0.3, y: box.height * 0.5 }, modifiers: ['Alt'] });
    await page.waitForFunction(
      (before) => document.querySelector('[data-testid=status-anchor]')?.textContent.trim() !== before,
      first,
    );
    const badge = (await page.locator('[data-testid=panel-anchor]').textContent()).trim();
    assert.match(badge, /^⚓ \d{4}-\d{2}-\d{2} \d{2}:\d{2}$/);

    const sent = page.waitForRequest((r) => r.url().endsWith('/forecast/price') && r.method() === 'POST');
    await page.click('[data-testid=run-from-anchor]');
    const body = (await sent).postDataJSON();
    assert.equal(body.as_of, `${badge.slice(2)}:00`);
    const summary = page.locator('[data-testid=price-summary]');
    await summary.locator('h4', { hasText: '⚓' }).waitFor();
    const anchor = Date.parse(body.as_of.replace(' ', 'T') + 'Z') / 1000;
    assert.ok(anchor < bars.at(-1).time);

    await page.getByRole('tab', { name: 'Volatility' }).click();
    const volSent = page.waitForRequest((r) => r.url().endsWith('/forecast/volatility'));
    await page.click('[data-testid=run-volatility]');
    assert.equal((await volSent).postDataJSON().as_of, body.as_of);

    // The panel's width follows its splitter, is kept, and a double-click restores it.
    const panel = page.locator('app-analysis-panel');
    const splitter = await page.locator('[data-testid=panel-splitter]').boundingBox();
    await page.mouse.move(splitter.x + 5, splitter.y + 200);
    await page.mouse.down();
    await page.mouse.move(splitter.x - 195, splitter.y + 200, { steps: 5 });
    await page.mouse.up();
    assert.equal(Math.round((await panel.boundingBox()).width), 620);
    assert.equal(await page.evaluate(() => localStorage.getItem('brevant-forecast-panel-width')), '620');
    await page.dblclick('[data-testid=panel-splitter]');
    assert.equal(Math.round((await panel.boundingBox()).width), 420);

    await page.click('[data-testid=clear-anchor]');
    await status.waitFor({ state: 'detached' });
    assert.equal(await page.locator('[data-testid=panel-anchor]').count(), 0);
    assert.deepEqual(errors, []);
  });
});

// The backtest screens in Chromium against the real engine: upload run files, open a run, run
// Monte Carlo, compare two runs.
import assert from 'node:assert/strict';
import { copyFileSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, openPage, signIn } from './browser.mjs';
import { createVault, ENGINE_ORIGIN, startEngine } from './engine.mjs';

const EMAIL = 'backtests@brevant.test';
const PASSWORD = 'Backtest-Pass-42';
const FIXTURES = resolve(import.meta.dirname, '..', '..', 'engine', 'tests', 'fixtures', 'backtest');

describe('backtest screens against the engine', () => {
  let engine;
  let browser;
  let page;

  before(async () => {
    engine = await startEngine();
    const path = join(engine.dataDir, 'vaults', 'backtests.sqlite');
    await createVault(path, EMAIL, PASSWORD);
    browser = await launchBrowser();
    page = await openPage(browser, { acceptDownloads: true });
    await signIn(page, EMAIL, PASSWORD);
    await page.waitForURL(/#\/config\/wallets$/);
  });

  after(async () => {
    await browser?.close();
    await engine?.stop();
  });

  test('uploading run files lists them with the page summary', async () => {
    await page.goto(`${ENGINE_ORIGIN}/#/backtests`);
    await page.getByText('No backtest runs yet.', { exact: false }).waitFor();
    await page.setInputFiles('[data-test=upload-input]', join(FIXTURES, 'run-us100-h4.json'));
    await page.getByText('Imported: 1 new, 0 updated, 0 failed (1 scanned)').waitFor();
    await page.setInputFiles('[data-test=upload-input]', join(FIXTURES, 'run-us100-h4-fast.json'));
    await page.locator('[data-test=run-row]').nth(1).waitFor();
    assert.equal(await page.locator('[data-test=run-row]').count(), 2);
    await page.locator('[data-test=runs-total]', { hasText: '2 runs stored in history' }).waitFor();
    const summary = await page.locator('[data-test=page-summary]').textContent();
    assert.match(summary, /1 profitable \(50%\)/);
    assert.match(summary, /410\.50/);
    // A broken file is refused with the engine's sentence and nothing is added.
    await page.setInputFiles('[data-test=upload-input]', join(FIXTURES, 'run-no-deals.json'));
    await page.getByText('Import of run-no-deals.json failed', { exact: false }).waitFor();
    assert.equal(await page.locator('[data-test=run-row]').count(), 2);
  });

  test('a run opens with its figures, monthly returns and deals', async () => {
    await page.locator('[data-test=run-row]', { hasText: 'us100 base' }).click();
    await page.waitForURL(/#\/backtests\/run\/\d+$/);
    const header = page.locator('[data-test=run-header]');
    await header.waitFor();
    assert.match(await header.textContent(), /US100/);
    assert.match(await page.locator('[data-test=run-figures]').textContent(), /\+4\.11% of deposit/);
    assert.match(await page.locator('[data-test=deals]').textContent(), /Deals \(9\)/);
    assert.match(await page.locator('[data-test=monthly]').textContent(), /2022/);
    assert.match(await page.locator('[data-test=set-params]').textContent(), /BreakoutBars/);
  });

  test('Monte Carlo runs on the engine and shows the fan and the table', async () => {
    await page.fill('[data-test=mc-sims]', '500');
    await page.fill('[data-test=mc-seed]', '42.9');
    await page.click('[data-test=mc-run]');
    const line = page.locator('[data-test=mc-line]');
    await line.waitFor();
    assert.match(await line.textContent(), /shuffle · 500 sims · 4 trades · seed 42 · deposit 10000\.00/);
    assert.match(await page.locator('[data-test=mc-table]').textContent(), /Final equity/);
    await page.fill('[data-test=mc-sims]', '20001');
    assert.equal(await page.isDisabled('[data-test=mc-run]'), true);
  });

  test('two runs compare side by side with their differing parameters', async () => {
    await page.goto(`${ENGINE_ORIGIN}/#/backtests`);
    const boxes = page.locator('[data-test=run-row] input[type=checkbox]');
    await boxes.nth(1).waitFor();
    await boxes.nth(0).check();
    await boxes.nth(1).check();
    await page.click('[data-test=compare]');
    await page.waitForURL(/#\/backtests\/compare\?ids=\d+(%2C|,)\d+$/);
    const metrics = page.locator('[data-test=compare-metrics]');
    await metrics.waitFor();
    assert.match(await metrics.textContent(), /us100 fast/);
    const rows = page.locator('[data-test=param-row]');
    await rows.first().waitFor();
    assert.equal(await rows.count(), 1);
    assert.match(await rows.first().textContent(), /BreakoutBars\s*20\s*10|BreakoutBars\s*10\s*20/);
  });

  test('a stored walk-forward study is shown; starting one says no tester is reachable', async () => {
    await page.goto(`${ENGINE_ORIGIN}/#/backtests`);
    await page.setInputFiles('[data-test=upload-input]', join(FIXTURES, 'walkforward-us100.json'));
    await page.getByText('Imported: 1 new, 0 updated, 0 failed (1 scanned)').first().waitFor();
    await page.goto(`${ENGINE_ORIGIN}/#/backtests/walkforward/7c1e2b9a-5d40-4f6e-9a11-3b2c8d7e6f01`);
    const status = page.locator('[data-test=wf-status]');
    await status.getByText('Completed').waitFor();
    assert.match(await status.textContent(), /3 of 3 segments tested/);
    assert.match(
      await page.locator('[data-test=wf-segments]').textContent(),
      /RiskPercent=0\.75, BreakoutBars=20/,
    );
    await page.goto(`${ENGINE_ORIGIN}/#/backtests/walkforward`);
    await page.locator('[data-test=wf-form]').waitFor();
    await page.locator('[data-test=wf-stored]', { hasText: '7c1e2b9a…' }).waitFor();
    await page.click('[data-test=wf-start]');
    await page
      .getByText('Walk-forward rejected: No Strategy Tester is reachable from this installation.')
      .waitFor();
  });

  test("refused files are named in the user's language, from a folder scan and an upload", async () => {
    const folder = mkdtempSync(join(tmpdir(), 'brevant-bt-'));
    copyFileSync(join(FIXTURES, 'run-no-deals.json'), join(folder, 'run-no-deals.json'));
    const plain = (text) => text.replace(/[\u2068\u2069]/g, '').trim();
    await page.evaluate(() => localStorage.setItem('brevant-locale', 'de'));
    try {
      await page.goto(`${ENGINE_ORIGIN}/#/backtests`);
      await page.reload();
      await page.locator('[data-test=import-folder]').fill(folder);
      await page.click('[data-test=sync]');
      const listed = page.locator('[data-test=import-errors] li');
      await listed.first().waitFor();
      assert.equal(
        plain(await listed.first().textContent()),
        'run-no-deals.json: Der Lauf enthält keine Trades.',
      );

      await page.setInputFiles('[data-test=upload-input]', join(FIXTURES, 'run-truncated.json'));
      const toast = page.locator('.p-toast-message', { hasText: 'ist kein gültiges JSON' });
      await toast.waitFor();
      assert.match(
        plain(await toast.textContent()),
        /run-truncated\.json: Die Datei ist kein gültiges JSON \(.+\)\./,
      );
    } finally {
      await page.evaluate(() => localStorage.setItem('brevant-locale', 'en'));
    }
  });
});

// The rebalancing plan in Chromium against the real engine, with the market-sentiment indices served
// by a local HTTPS stand-in (engine/tests/integration/fake_index.py): the fear-and-greed gauge, and
// the dialog showing the market context, the reserve moving to its target and the orders per coin,
// copying the plan as text and saving the suggested targets.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, openPage, signIn } from './browser.mjs';
import { api, createVault, ENGINE_ORIGIN, signedCall as call, signInToken, startEngine } from './engine.mjs';
import { startFakeIndex, trustedStandIn } from './fake-exchange.mjs';

const EMAIL = 'plan@brevant.test';
const PASSWORD = 'Rebalance-Plan-Pass-9';

describe('rebalancing plan', () => {
  let fake;
  let engine;
  let browser;
  let page;
  let vaultPath;
  const errors = [];

  before(async () => {
    fake = await trustedStandIn('brevant-e2e-index-', (folder) =>
      startFakeIndex(folder, { fng: Array(30).fill(50), altseason: Array(30).fill(90) }),
    );
    engine = await startEngine();
    const path = join(engine.dataDir, 'vaults', 'plan.sqlite');
    vaultPath = path;
    await createVault(path, EMAIL, PASSWORD);
    const token = await signInToken(EMAIL, PASSWORD);
    for (const [name, symbol, volume, price] of [
      ['BTC', 'BTCUSD', '0.1', '60000'],
      ['ETH', 'ETHUSD', '1', '3000'],
      ['USDT', 'USDT', '1000', '1'],
    ]) {
      const meta = await call(token, 'POST', '/api/wallets/InsertObject/4', { Name: name, C1: name, Typ: 4 });
      const sym = await call(token, 'POST', '/api/wallets/InsertObject/5', {
        MetasymbolId: meta,
        Name: symbol,
      });
      await call(token, 'POST', '/api/wallets/InsertObject/26', {
        SymbolId: sym,
        CurrentVolume: volume,
        CurrentPrice: price,
      });
    }
    await call(token, 'PUT', '/api/settings', { Changes: fake.changes });
    browser = await launchBrowser();
    page = await openPage(browser, { onError: (message) => errors.push(message) });
    await signIn(page, EMAIL, PASSWORD);
    await page.locator('[data-test=sidebar]').waitFor();
  });

  after(async () => {
    await browser?.close();
    await engine?.stop();
    fake?.stop();
  });

  test('the dialog shows the plan built from the indices and the holdings', async () => {
    await page.goto(`${ENGINE_ORIGIN}/#/stat/portfolio`);
    await page.locator('[data-test=master-BTC]').waitFor();
    // The gauge shows the newest fear-and-greed value from the same source.
    await page.locator('[data-test=kpi-fear-greed]', { hasText: '50 Neutral' }).waitFor();
    await page.click('[data-test=open-rebalance]');
    const dialog = page.locator('[data-test=rebalance]');
    await dialog.locator('[data-test=plan-rows]').waitFor();

    assert.equal((await dialog.locator('[data-test=fg-avg]').innerText()).trim(), '50.0');
    assert.equal((await dialog.locator('[data-test=season]').innerText()).trim(), 'Alt');
    assert.match(
      await dialog.locator('[data-test=reserve]').innerText(),
      /10\.0% → 30\.0% · target 30\.0% ± 5/,
    );
    assert.match(await dialog.locator('[data-test=plan-summary]').innerText(), /buy \$2,000, sell \$2,000/);
    const amount = (asset) =>
      dialog.locator(`[data-test="plan-row-${asset}"] [data-test=amount]`).innerText();
    assert.equal((await amount('Stable reserve')).trim(), '+$2,000');
    assert.equal((await amount('BTC')).trim(), '-$1,333');
    assert.equal((await amount('ETH')).trim(), '-$667');
    // No bot has run yet, so every badge says so in its hint.
    const badge = dialog.locator('[data-test=plan-row-BTC] [data-test=badge-default]');
    assert.equal((await badge.innerText()).trim(), '–');
    assert.match(await badge.getAttribute('title'), /Chart \/ Default TS — no H4 verdict yet/);
    await dialog
      .locator('[data-test=plan-warning]', { hasText: 'no held alt beat BTC over 30 days' })
      .waitFor();
    // Without an AI model the H4 analysis says so instead of queueing anything.
    await page.click('[data-test=run-strategies]');
    await page.locator('.p-toast', { hasText: 'No AI model is configured' }).waitFor();

    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: ENGINE_ORIGIN });
    await page.click('[data-test=copy-plan]');
    await page.locator('.p-toast', { hasText: 'Rebalance orders copied to clipboard!' }).waitFor();
    const text = await page.evaluate(() => navigator.clipboard.readText());
    assert.match(text, /^BREVANT PORTFOLIO REBALANCING PLAN\nTotal value: \$10,000\n/);
    assert.match(text, /BTC {12}\| {4}\$6,000 \(60\.0%\) \| {4}\$4,667 \(46\.7%\) \| {3}-\$1,333 \| Sell/);
  });

  test('suggested targets are saved and the plan is built again', async () => {
    await page.click('[data-test=apply-suggested]');
    await page.locator('.p-toast', { hasText: 'Targets saved for 2 coins.' }).waitFor();
    await page.locator('[data-test=apply-suggested]').waitFor({ state: 'detached' });
  });

  test('the strategy badges show the stored H4 verdicts', async () => {
    // A finished Chart run with one long plan and a failed Statistics run, as a bot run stores them.
    const sql = `
      INSERT INTO bot (Symbol, Timeframe) VALUES ('BTCUSD', 'H4');
      INSERT INTO bot_run (BotId, Symbol, Strategy, StartedAt, FinishedAt, Status, Message, OrderCount)
        VALUES (1, 'BTCUSD', 'default', '2026-01-02T09:00:00Z', '2026-01-02T09:00:00Z', 'ok', '1 order(s)', 1),
               (1, 'BTCUSD', 'python', '2026-01-02T09:01:00Z', '2026-01-02T09:01:00Z', 'failed', 'Timed out.', 0);
      INSERT INTO bot_recommended_order (Symbol, Strategy, OrderType, Direction, Entry, SL, TP, RR, Edge, PWin,
        Reason, CreatedAt) VALUES ('BTCUSD', 'default', 'BuyLimit', 'long', '60000', '58000', '66000', '2', '0.84',
        '0.6', 'Support holds', '2026-01-02T09:00:00Z');`;
    execFileSync('python3', [
      '-c',
      'import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); c.executescript(sys.argv[2]); c.commit()',
      vaultPath,
      sql,
    ]);
    await page.click('.p-dialog:has([data-test=rebalance]) .p-dialog-close-button');
    await page.click('[data-test=open-rebalance]');
    const row = page.locator('[data-test="plan-row-BTC"]');
    await row.locator('[data-test=badge-default]', { hasText: '▲ LONG +0.8' }).waitFor();
    assert.equal((await row.locator('[data-test=badge-python]').innerText()).trim(), 'ERR');
    assert.match(
      await row.locator('[data-test=badge-default]').getAttribute('title'),
      /Entry: 60000 · Stop loss: 58000/,
    );
    assert.equal(
      (await page.locator('[data-test="plan-row-ETH"] [data-test=badge-default]').innerText()).trim(),
      '–',
    );
  });

  test('overlapping season thresholds are refused before saving', async () => {
    await page.fill('[data-test=setting-BtcSeasonBelow]', '80');
    await page.press('[data-test=setting-BtcSeasonBelow]', 'Tab');
    await page.click('[data-test=settings-save]');
    await page
      .locator('.p-toast', { hasText: '"BTC season below" must be less than "Alt season above".' })
      .waitFor();
    assert.deepEqual(errors, []);
  });
});

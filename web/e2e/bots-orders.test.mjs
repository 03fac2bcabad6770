// The recommended orders on the bots screen in Chromium, against the real engine and a local fake
// chat-completions server: two strategy runs leave two agreeing orders; the matrix and the trade
// plans compare them; the chart draws them; alert lines without a trading terminal are refused
// plainly; a selected order is removed.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser } from './browser.mjs';
import { api, ENGINE_ORIGIN, startEngine } from './engine.mjs';
import { modelBaseUrl, startFakeModel } from './fake-model.mjs';
import { barFile } from './forecast-fixture.mjs';

const EMAIL = 'orders@brevant.test';
const PASSWORD = 'Orders-Rank-And-Act-4';
const ANSWER = [
  'Gold holds above the range.\n',
  '```json\n',
  JSON.stringify({
    orders: [
      {
        OrderType: 'BuyLimit',
        Direction: 'long',
        Entry: '2400.5',
        SL: '2390',
        TP: '2421.5',
        PWin: '0.55',
        Reason: 'Breakout (H4) above 2400; volume confirms',
      },
    ],
  }),
  '\n```',
];

describe('bots: recommended orders', () => {
  let engine;
  let model;
  let browser;
  let page;
  let token;
  let vaultDir;

  const authed = async (method, path, body, type = 'application/json') => {
    const r = await fetch(ENGINE_ORIGIN + path, {
      method,
      headers: { Authorization: `Bearer ${token}`, 'Content-Type': type },
      body: body === undefined ? undefined : type === 'application/json' ? JSON.stringify(body) : body,
    });
    const text = await r.text();
    return {
      status: r.status,
      text,
      json: text.startsWith('{') || text.startsWith('[') ? JSON.parse(text) : null,
    };
  };

  async function runToEnd(botId, strategy) {
    const started = await authed('POST', '/api/bots/RunAnalysis', {
      BotId: botId,
      Symbol: 'XAUUSD',
      Strategy: strategy,
    });
    assert.equal(started.status, 200, started.text);
    for (let i = 0; i < 150; i++) {
      const log = await authed('GET', `/api/bots/Logs?symbol=XAUUSD&strategy=${strategy}`);
      if (log.json?.content?.includes('✓ OK')) return;
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.fail(`the ${strategy} run did not end`);
  }

  before(async () => {
    vaultDir = mkdtempSync(join(tmpdir(), 'brevant-e2e-orders-'));
    const path = join(vaultDir, 'orders.sqlite');
    engine = await startEngine({ args: ['--vault', join(vaultDir, 'server.sqlite')] });
    const created = await api('POST', '/api/vault/CreateVault', {
      path,
      secured: false,
      email: EMAIL,
      cred: PASSWORD,
    });
    assert.ok(created.status < 300, created.text);
    assert.ok((await api('POST', '/api/vault/SwitchVault', { path, pwd: null })).status < 300);
    token = (await api('POST', '/api/token', { username: EMAIL, password: PASSWORD })).json.access_token;
    const imported = await authed(
      'POST',
      '/api/analytics/forecast/import?symbol=XAUUSD&timeframe=H1',
      barFile(),
      'text/plain',
    );
    assert.equal(imported.status, 200, imported.text);
    model = await startFakeModel(ANSWER);
    const configured = await authed('PUT', '/api/settings', {
      Changes: [
        { Key: 'Brain.BaseUrl', Value: modelBaseUrl(model) },
        { Key: 'Brain.Model', Value: 'local-test-model' },
      ],
    });
    assert.equal(configured.status, 200, configured.text);
    const bot = await authed('POST', '/api/bots/AddBot', { Symbol: 'XAUUSD', Timeframe: 'H1' });
    await runToEnd(bot.json.Id, 'default');
    await runToEnd(bot.json.Id, 'python');

    browser = await launchBrowser();
    page = await browser.newPage({ viewport: { width: 1600, height: 1100 } });
    page.on('pageerror', (error) => console.error('[page error]', error.message));
    await page.goto(`${ENGINE_ORIGIN}/#/login`);
    await page.fill('#login-email', EMAIL);
    await page.fill('#login-password', PASSWORD);
    await page.click('button[type=submit]');
    await page.waitForURL(/#\/config\/wallets$/);
  });

  after(async () => {
    await browser?.close();
    model?.close();
    await engine?.stop();
    if (vaultDir) rmSync(vaultDir, { recursive: true, force: true });
  });

  test('two runs give two agreeing orders, compared in the grid and the matrix', async () => {
    await page.goto(`${ENGINE_ORIGIN}/#/config/bots`);
    await page.locator('[data-tab=orders]').click();
    const rows = page.locator('[data-test=orders-tab] tr[data-order=XAUUSD]');
    await rows.nth(1).waitFor();
    assert.equal(await rows.count(), 2);
    assert.equal((await page.locator('[data-tab=orders] .count').textContent()).trim(), '2');
    assert.equal((await page.locator('[data-tab=matrix] .count').textContent()).trim(), '1');
    const confluence = (await rows.locator('[data-test=confluence]').allTextContents()).map((t) => t.trim());
    assert.deepEqual(confluence.sort(), ['Chart', 'Stats']);
    // Equal edges fill the half bar each.
    assert.match(await rows.first().locator('[data-test=edge-bar]').getAttribute('style'), /width: 32\.5%/);

    await page.locator('[data-tab=matrix]').click();
    const cell = (slot) => page.locator(`tr[data-matrix=XAUUSD] [data-cell=${slot}]`);
    assert.equal((await cell('default').textContent()).trim(), '+0.7');
    assert.equal((await cell('python').textContent()).trim(), '+0.7');
    assert.equal((await cell('graph').textContent()).trim(), '–');
    assert.match((await cell('consensus').textContent()).trim(), /^\+1\.3/);
    assert.equal(
      await cell('default').getAttribute('title'),
      'XAUUSD — Chart: Long +0.7 edge from 1 order(s)',
    );
    assert.equal(await cell('graph').getAttribute('title'), 'XAUUSD — SmartM: no signal');
    assert.match(await cell('default').getAttribute('style'), /rgba\(25, 135, 84, 0\.8\)/);
  });

  test('a bot’s detail shows its trade plans, which open the chart with the order drawn', async () => {
    await page.locator('[data-tab=bots]').click();
    await page.locator('tr[data-bot=XAUUSD] [data-test=expand]').click();
    await page.locator('tr[data-detail=XAUUSD] [data-log-tab=python]').click();
    await page
      .locator('tr[data-detail=XAUUSD] [data-test=log-title]', { hasText: 'XAUUSD / Python' })
      .waitFor();
    await page.waitForFunction(() =>
      document.querySelector('[data-test=strategy-log]')?.textContent?.includes('✓ OK'),
    );
    const plans = page.locator('[data-test=trade-plans] article');
    await plans.nth(1).waitFor();
    assert.equal(await plans.count(), 2);
    assert.match(
      await page.locator('[data-test=trade-plans] h4').textContent(),
      /Trade Plan — XAUUSD\s*\(2\)/,
    );
    const first = plans.first();
    assert.match(await first.textContent(), /LONG\s*BuyLimit/);
    assert.match(await first.locator('[data-test=agrees]').textContent(), /Agrees with: (Chart|Stats)/);
    assert.equal((await first.locator('[data-test=plan-edge]').textContent()).trim(), 'Edge +0.65');
    assert.equal(await first.locator('[data-test=ladder] .marker').count(), 3);
    assert.equal((await first.locator('.reason').textContent()).trim(), 'Breakout above 2400');

    await first.locator('[data-test=open-forecast] button').click();
    await page.waitForURL(/#\/forecast\?.*symbol=XAUUSD/);
    assert.match(page.url(), /timeframe=PERIOD_H1/);
    await page.locator('[data-testid=forecast-status]', { hasText: 'bars' }).waitFor();
    await page.click('[data-testid=toggle-orders]');
    await page.locator('[data-testid=chart-legend]', { hasText: 'Orders (' }).waitFor();
  });

  test('alert lines without a terminal say so; a selected order is removed', async () => {
    await page.goto(`${ENGINE_ORIGIN}/#/config/bots`);
    await page.locator('[data-tab=orders]').click();
    const rows = page.locator('[data-test=orders-tab] tr[data-order=XAUUSD]');
    await rows.nth(1).waitFor();
    await page.click('[data-test=orders-alerts] button');
    await page.getByText('Select orders first').waitFor();

    await rows.first().locator('p-tablecheckbox').click();
    await page.locator('[data-test=orders-selected]', { hasText: '1 selected' }).waitFor();
    const asked = page.waitForResponse((r) => r.url().endsWith('/api/bots/CreateAlertLines'));
    await page.click('[data-test=orders-alerts] button');
    const answer = await asked;
    assert.equal(answer.status(), 503);
    assert.deepEqual(JSON.parse(answer.request().postData()), [
      { Symbol: 'XAUUSD', Price: 2400.5, Direction: 'long' },
    ]);
    await page.getByText('No trading terminal is connected; nothing was changed.').waitFor();

    await page.click('[data-test=orders-remove] button');
    await page.getByText('Removed 1 order(s)').waitFor();
    await page.waitForFunction(
      () => document.querySelectorAll('[data-test=orders-tab] tr[data-order=XAUUSD]').length === 1,
    );
    assert.equal(await page.locator('[data-test=orders-selected]').count(), 0);
    assert.equal((await authed('GET', '/api/bots/RecommendedOrders')).json.length, 1);
  });
});

// The bots screen in Chromium against the real engine and a local fake chat-completions server: a
// bot added for a symbol with stored bars, a strategy armed, a run started from its badge, its log
// streamed over the hub, and the recommended orders it produced listed and linked to the forecast.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser } from './browser.mjs';
import { api, ENGINE_ORIGIN, startEngine } from './engine.mjs';
import { modelBaseUrl, startFakeModel } from './fake-model.mjs';
import { barFile } from './forecast-fixture.mjs';

const EMAIL = 'bots@brevant.test';
const PASSWORD = 'Bots-Read-The-Chart-7';
const PLAN = [
  'Gold holds above the range.\n',
  'Buyers defend 2400.\n',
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

describe('bots', () => {
  let engine;
  let model;
  let browser;
  let page;
  let token;
  let vaultDir;

  const authed = (method, path, body, type = 'application/json') =>
    fetch(ENGINE_ORIGIN + path, {
      method,
      headers: { Authorization: `Bearer ${token}`, 'Content-Type': type },
      body: body === undefined ? undefined : type === 'application/json' ? JSON.stringify(body) : body,
    });

  before(async () => {
    vaultDir = mkdtempSync(join(tmpdir(), 'brevant-e2e-bots-'));
    const path = join(vaultDir, 'bots.sqlite');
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
    assert.equal(imported.status, 200, await imported.text());
    model = await startFakeModel(PLAN, { pauseMs: () => 150 });
    const configured = await authed('PUT', '/api/settings', {
      Changes: [
        { Key: 'Brain.BaseUrl', Value: modelBaseUrl(model) },
        { Key: 'Brain.Model', Value: 'local-test-model' },
      ],
    });
    assert.equal(configured.status, 200, await configured.text());
    browser = await launchBrowser();
    page = await browser.newPage({ viewport: { width: 1500, height: 1000 } });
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

  test('a bot is added and a strategy armed', async () => {
    await page.goto(`${ENGINE_ORIGIN}/#/config/bots`);
    await page.locator('[data-test=bots-screen]').waitFor();
    await page.fill('[data-test=new-symbol]', 'xauusd');
    await page.click('[data-test=add-bot]');
    const row = page.locator('tr[data-bot=XAUUSD]');
    await row.waitFor();
    assert.equal((await row.locator('[data-test=bot-state]').textContent()).trim(), 'Idle');
    // Gold is a metal: its row shows that class's icon.
    const icon = row.locator('app-icon[data-asset-class=metal]');
    await icon.locator('svg').waitFor();
    assert.equal(await icon.getAttribute('title'), 'Metals');
    await row.locator('[data-test=sched]').check();
    await row.locator('[data-pin=default]').check();
    await page.waitForFunction(
      () =>
        document.querySelector('tr[data-bot=XAUUSD] [data-test=bot-state]')?.textContent?.trim() ===
        'Armed 1/4',
    );
    const bots = await (await authed('GET', '/api/bots')).json();
    const settings = await (await authed('GET', `/api/bots/StrategySettings?botId=${bots[0].Id}`)).json();
    assert.equal(settings.ScheduleEnabled, true);
    assert.equal(settings.Default, true);
    assert.equal(settings.Python, false);
  });

  test('a run streams its log and lists its recommended order with a link to the forecast', async () => {
    const row = page.locator('tr[data-bot=XAUUSD]');
    await row.locator('[data-slot=default]').click();
    const log = page.locator('[data-test=strategy-log]');
    await log.waitFor();
    // The first lines arrive while the model is still writing.
    await page.waitForFunction(() =>
      document
        .querySelector('[data-test=strategy-log]')
        ?.textContent?.includes('Gold holds above the range.'),
    );
    assert.ok(!(await log.textContent()).includes('✓ OK'));
    await page.waitForFunction(() =>
      document.querySelector('[data-test=strategy-log]')?.textContent?.includes('✓ OK'),
    );
    assert.match(await log.textContent(), /Report for recommend-default generated: 1 order\(s\)/);
    // The badge opened the bot's row on the slot's tab; the log is coloured once it settles.
    const detail = page.locator('tr[data-detail=XAUUSD]');
    await detail.locator('[data-log-tab=default].active').waitFor();
    assert.equal((await detail.locator('[data-test=log-title]').textContent()).trim(), 'XAUUSD / Chart');
    await detail.locator('[data-test=strategy-log] .hljs-number').first().waitFor();
    assert.equal((await detail.locator('[data-test=log-run]').textContent()).trim(), 'Run Chart');
    // Clear empties only the view's buffer; the stored log stays for the next reader.
    await detail.locator('[data-test=log-clear]').click();
    await page.waitForFunction(() => document.querySelector('[data-test=strategy-log]')?.textContent === '');
    const stored = await (await authed('GET', '/api/bots/Logs?symbol=XAUUSD&strategy=default')).json();
    assert.match(stored.content, /Report for recommend-default/);
    await page.locator('tr[data-bot=XAUUSD] [data-test=expand]').click();
    await detail.waitFor({ state: 'detached' });

    await page.locator('[data-tab=orders]').click();
    assert.equal((await page.locator('[data-tab=orders] .count').textContent()).trim(), '1');
    const order = page.locator('tr[data-order=XAUUSD]');
    await order.waitFor();
    const cells = (await order.locator('td').allTextContents()).map((t) => t.trim());
    // After the selection box: symbol, edge, direction, strategy, confluence, type and levels.
    assert.deepEqual(cells.slice(1, 10), [
      'XAUUSD',
      '+0.65',
      'LONG',
      'Chart',
      'solo',
      'BuyLimit',
      '2400.5',
      '2390',
      '2421.5',
    ]);
    assert.equal(cells[13], 'Breakout above 2400');
    await order.locator('a').click();
    await page.waitForURL(/#\/forecast\?.*symbol=XAUUSD/);
    // The link names the terminal's period; the forecast screen may already have rewritten it.
    assert.match(page.url(), /timeframe=(PERIOD_)?H1\b/);
  });
});

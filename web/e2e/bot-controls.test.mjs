// The bots screen's controls in Chromium against the real engine and a local fake chat-completions
// server: a prompt routed by its bracketed symbol streams into that bot's Custom log, prompts are
// saved and removed, a bot is edited and retired, AI memory is reset, and Clear All empties the logs.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser } from './browser.mjs';
import { api, ENGINE_ORIGIN, startEngine } from './engine.mjs';
import { modelBaseUrl, startFakeModel } from './fake-model.mjs';

const EMAIL = 'controls@brevant.test';
const PASSWORD = 'Bots-Take-Orders-9';
const ANSWER = ['Support holds ', 'at 2400.\n', 'Watch 2385 next.'];
const PROMPT = '[xauusd] Where is support?';

describe('bot controls', () => {
  let engine;
  let model;
  let browser;
  let page;
  let token;
  let vaultDir;
  let gold;

  const authed = async (method, path, body) => {
    const res = await fetch(ENGINE_ORIGIN + path, {
      method,
      headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    assert.ok(res.status < 300, `${method} ${path}: ${res.status}`);
    return res.json();
  };
  const notice = (text) =>
    page.locator('[data-test=bots-notice]', { hasText: text }).first().waitFor({ timeout: 10_000 });
  const savedPrompts = async () =>
    JSON.parse((await authed('GET', '/api/props/GetInstance?entityType=25&objId=0')).Vals).prompts ?? [];

  before(async () => {
    vaultDir = mkdtempSync(join(tmpdir(), 'brevant-e2e-bot-controls-'));
    const path = join(vaultDir, 'controls.sqlite');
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
    model = await startFakeModel(ANSWER, { pauseMs: () => 100 });
    await authed('PUT', '/api/settings', {
      Changes: [
        { Key: 'Brain.BaseUrl', Value: modelBaseUrl(model) },
        { Key: 'Brain.Model', Value: 'local-test-model' },
      ],
    });
    gold = (await authed('POST', '/api/bots/AddBot', { Symbol: 'XAUUSD', Timeframe: 'H1' })).Id;
    await authed('POST', '/api/bots/AddBot', { Symbol: 'EURUSD', Timeframe: 'H4' });
    browser = await launchBrowser();
    page = await browser.newPage({ viewport: { width: 1500, height: 1000 } });
    page.on('pageerror', (error) => console.error('[page error]', error.message));
    page.on('dialog', (dialog) => void dialog.accept());
    await page.goto(`${ENGINE_ORIGIN}/#/login`);
    await page.fill('#login-email', EMAIL);
    await page.fill('#login-password', PASSWORD);
    await page.click('button[type=submit]');
    await page.waitForURL(/#\/config\/wallets$/);
    await page.goto(`${ENGINE_ORIGIN}/#/config/bots`);
    await page.locator('tr[data-bot=XAUUSD]').waitFor();
  });

  after(async () => {
    await browser?.close();
    model?.close();
    await engine?.stop();
    if (vaultDir) rmSync(vaultDir, { recursive: true, force: true });
  });

  test('the status row and the KPI cards show the services and the fleet', async () => {
    await page.locator('[data-service=companion][data-state=online]').waitFor();
    await page.locator('[data-service=metatrader][data-state=offline]').waitFor();
    assert.equal((await page.locator('[data-test=kpi-fleet]').textContent()).includes('/ 2 armed'), true);
    assert.equal((await page.locator('[data-test=kpi-armed]').textContent()).trim(), '0');
  });

  test('a routed prompt streams into the bot’s Custom tab and is saved', async () => {
    await page.click('[data-test=prompt-send]');
    await notice('Enter a prompt first');
    await page.fill('[data-test=prompt-input]', PROMPT);
    await page.click('[data-test=prompt-send]');
    await notice('Prompt [XAUUSD] — processing...');
    // The bot's row opens on its first tab; the prompt's exchange is on its Custom tab.
    const detail = page.locator('tr[data-detail=XAUUSD]');
    await detail.locator('[data-log-tab=default].active').waitFor();
    await detail.locator('[data-log-tab=custom]').click();
    await page.waitForFunction(() =>
      document.querySelector('[data-test=strategy-log]')?.textContent?.includes('✓ OK'),
    );
    const log = await page.locator('[data-test=strategy-log]').textContent();
    assert.match(log, /> \[xauusd\] Where is support\?\nSupport holds at 2400\.\nWatch 2385 next\.\n✓ OK/);
    assert.match(await detail.locator('[data-test=log-title]').textContent(), /XAUUSD \/ Custom/);
    assert.equal(await detail.locator('[data-test=log-run]').count(), 0);
    await notice('Prompt done (');
    assert.match(
      await page.locator('[data-test=bots-notice]', { hasText: 'Prompt done' }).first().textContent(),
      /Prompt done \(\d+s, 1 turns, \$0\.0000\)/,
    );
    assert.deepEqual(await savedPrompts(), [PROMPT]);
    assert.equal(await page.locator('#bots-saved-prompts option').getAttribute('value'), PROMPT);
    const stored = await authed('GET', '/api/bots/Logs?symbol=XAUUSD&strategy=custom');
    assert.ok(stored.content.includes('Watch 2385 next.'));
  });

  test('clearing the box on a saved prompt removes it', async () => {
    await page.fill('[data-test=prompt-input]', PROMPT);
    await page.click('[data-test=prompt-clear]');
    assert.equal(await page.inputValue('[data-test=prompt-input]'), '');
    await page.waitForFunction(() => document.querySelectorAll('#bots-saved-prompts option').length === 0);
    for (let i = 0; i < 20 && (await savedPrompts()).length > 0; i++)
      await new Promise((r) => setTimeout(r, 100));
    assert.deepEqual(await savedPrompts(), []);
  });

  test('a bot is edited, then retired', async () => {
    await page.locator('tr[data-bot=XAUUSD] [data-test=edit-bot]').click();
    const dialog = page.locator('.p-dialog', { hasText: 'Edit Bot — XAUUSD' });
    await dialog.waitFor();
    assert.equal((await dialog.locator('[data-test=edit-adviser]').textContent()).trim(), 'not linked');
    await dialog.locator('[data-test=edit-timeframe]').selectOption('H4');
    await dialog.locator('[data-test=edit-risk-buy]').selectOption({ label: 'Risk3' });
    await dialog.locator('[data-test=edit-scheduled]').click();
    await dialog.locator('[data-test=edit-chart]').click();
    await page.locator('[data-test=edit-save]').click();
    await notice('Bot + scheduling updated');
    await dialog.waitFor({ state: 'hidden' });
    const [bot] = (await authed('GET', '/api/bots')).filter((b) => b.Id === gold);
    assert.deepEqual([bot.Timeframe, bot.RiskBuy, bot.RiskSell, bot.Retired], ['H4', 3, 2, false]);
    const settings = await authed('GET', `/api/bots/StrategySettings?botId=${gold}`);
    assert.deepEqual([settings.ScheduleEnabled, settings.Default, settings.Python], [true, true, false]);
    await page.waitForFunction(
      () => document.querySelector('[data-test=kpi-armed]')?.textContent?.trim() === '1',
    );

    await page.locator('tr[data-bot=XAUUSD] [data-test=edit-bot]').click();
    await page.locator('[data-test=edit-retire]').click();
    await notice('Bot retired');
    await page.locator('tr[data-bot=XAUUSD]').waitFor({ state: 'detached' });
    assert.equal(
      (await authed('GET', '/api/bots?showRetired=true')).find((b) => b.Id === gold).Retired,
      true,
    );
    await page.locator('label.inline', { hasText: 'Show Retired' }).locator('p-toggleswitch').click();
    await page.locator('tr[data-bot=XAUUSD].retired').waitFor();
    assert.equal(
      (await page.locator('tr[data-bot=XAUUSD] [data-test=bot-state]').textContent()).trim(),
      'Retired',
    );
  });

  test('AI memory is reset for one bot and for all, and the brain restarted', async () => {
    await page.locator('tr[data-bot=XAUUSD] [data-test=reset-memory]').click();
    await notice('AI memory reset for XAUUSD: 1 session(s) dropped');
    await page.click('[data-test=reset-all-memory]');
    await notice('AI memory reset: 0 session(s) dropped');
    await page.click('[data-test=restart-brain]');
    await notice('Restarting Brain — processing...');
    await notice('Brain restarted (');
  });

  test('Clear All empties the logs and the orders and turns scheduling off', async () => {
    await page.click('[data-test=clear-all]');
    await notice('Cleared 1 log buffer(s) and 0 order(s); scheduling disabled');
    const stored = await authed('GET', '/api/bots/Logs?symbol=XAUUSD&strategy=custom');
    assert.equal(stored.content, '');
    const settings = await authed('GET', `/api/bots/StrategySettings?botId=${gold}`);
    assert.equal(settings.ScheduleEnabled, false);
  });
});

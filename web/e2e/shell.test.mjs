// The web UI in Chromium against the real engine in web mode.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, openPage } from './browser.mjs';
import { api, createVault, ENGINE_ORIGIN, sentenceOf, startEngine, switchVault } from './engine.mjs';

const EMAIL = 'e2e@brevant.test';
const PASSWORD = 'Correct-Horse-Battery-1';

describe('web UI against the engine', () => {
  let engine;
  let browser;
  let page;

  before(async () => {
    engine = await startEngine();
    const path = join(engine.dataDir, 'vaults', 'e2e.sqlite');
    await createVault(path, EMAIL, PASSWORD);
    await switchVault(path);
    browser = await launchBrowser();
    page = await openPage(browser, { viewport: { width: 1200, height: 800 } });
  });

  after(async () => {
    await browser?.close();
    await engine?.stop();
  });

  test('the sign-in page shows the engine build version', async () => {
    const build = await api('GET', '/api/vault/BuildVersion');
    assert.equal(build.status, 200);
    await page.goto(`${ENGINE_ORIGIN}/#/login`);
    await page.locator('[data-test=engine-version]', { hasText: `v${build.json.version}` }).waitFor();
    assert.equal(await page.title(), 'Brevant Web Admin');
  });

  test('a wrong password shows "Login failed: " with the engine\'s sentence', async () => {
    const refused = await api('POST', '/api/token', { username: EMAIL, password: 'not-the-password' });
    assert.equal(refused.status, 401);
    await page.fill('#login-email', EMAIL);
    await page.fill('#login-password', 'still-not-the-password');
    await page.click('button[type=submit]');
    const box = page.locator('[data-test=login-error]');
    await box.waitFor();
    assert.equal((await box.textContent()).trim(), `Login failed: ${sentenceOf(refused)}`);
    assert.match(page.url(), /#\/login/);
  });

  test("signing in with the vault's account lands on the wallets route", async () => {
    await page.fill('#login-email', EMAIL);
    await page.fill('#login-password', PASSWORD);
    await page.click('button[type=submit]');
    await page.waitForURL(/#\/config\/wallets$/);
    await page.locator('[data-test=sidebar]').waitFor();
  });

  test('an unknown address shows the not-found page', async () => {
    await page.goto(`${ENGINE_ORIGIN}/#/no-such-page`);
    await page.waitForURL(/#\/404$/);
    await page.getByText("Oops! You're lost.").waitFor();
    await page.goto(`${ENGINE_ORIGIN}/#/config/wallets`);
    await page.locator('[data-test=sidebar]').waitFor();
  });

  test('the theme toggle persists across a reload', async () => {
    assert.equal(await page.getAttribute('html', 'data-coreui-theme'), 'light');
    await page.click('[data-test=theme-toggle]');
    assert.equal(await page.getAttribute('html', 'data-coreui-theme'), 'dark');
    await page.reload();
    await page.locator('[data-test=sidebar]').waitFor();
    assert.equal(await page.getAttribute('html', 'data-coreui-theme'), 'dark');
    assert.match(await page.getAttribute('#theme-link', 'href'), /theme-dark\.css$/);
  });

  test('shrinking the window below 992 px hides the sidebar, widening shows it', async () => {
    const sidebarRight = async () => {
      const box = await page.locator('[data-test=sidebar]').boundingBox();
      return box ? box.x + box.width : 0;
    };
    assert.ok((await sidebarRight()) > 0);
    await page.setViewportSize({ width: 900, height: 800 });
    await page.waitForFunction(() => {
      const r = document.querySelector('[data-test=sidebar]').getBoundingClientRect();
      return r.right <= 0 || r.width === 0;
    });
    await page.locator('[data-test=sidebar-show]').waitFor();
    await page.setViewportSize({ width: 1200, height: 800 });
    await page.waitForFunction(
      () => document.querySelector('[data-test=sidebar]').getBoundingClientRect().right > 0,
    );
  });

  test('the language picker switches to Arabic and the page turns right to left', async () => {
    await page.click('[data-test=language-toggle]');
    await Promise.all([page.waitForEvent('load'), page.click('button[lang=ar]')]);
    await page.locator('[data-test=sidebar]').waitFor();
    assert.equal(await page.getAttribute('html', 'dir'), 'rtl');
    assert.equal(await page.getAttribute('html', 'lang'), 'ar');
    assert.equal((await page.textContent('[data-test=language-toggle]')).trim(), 'AR');
    await page.locator('.nav-title', { hasText: 'المحافظ' }).first().waitFor({ state: 'attached' });
  });

  test('signing out ends the session and the guarded screens send the user away', async () => {
    await page.evaluate(() => localStorage.setItem('brevant-locale', 'en'));
    await page.goto(`${ENGINE_ORIGIN}/#/logout`);
    await page.reload();
    await page.getByText("You've been signed out").waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('currentUser')), null);
    await page.goto(`${ENGINE_ORIGIN}/#/config/wallets`);
    await page.waitForURL(/#\/(vault|login)/);
  });
});

// A newcomer in a browser: the engine alone, on its first start, with nothing prepared.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, openPage } from './browser.mjs';
import { api, ENGINE_ORIGIN, startEngine } from './engine.mjs';

const EMAIL = 'newcomer@brevant.test';
const PASSWORD = 'First-Visit-Password-7';

describe('first start in a browser', () => {
  let engine;
  let browser;
  let page;
  const consoleErrors = [];

  before(async () => {
    engine = await startEngine();
    browser = await launchBrowser();
    page = await openPage(browser, { viewport: { width: 1200, height: 800 }, consoleErrors });
  });

  after(async () => {
    await browser?.close();
    await engine?.stop();
  });

  test('the first visit lands on registration, and registering signs in', async () => {
    assert.ok(existsSync(join(engine.dataDir, 'vaults', 'brevant.sqlite')), 'the engine made its vault');
    await page.goto(`${ENGINE_ORIGIN}/`);
    await page.waitForURL(/#\/register$/);
    await page.fill('#register-email', EMAIL);
    await page.fill('#register-password', PASSWORD);
    await page.fill('#register-repeat', 'something else');
    await page.click('[data-test=register-submit]');
    assert.equal(
      (await page.textContent('[data-test=register-error]')).trim(),
      'The passwords do not match.',
    );
    await page.fill('#register-repeat', PASSWORD);
    await page.click('[data-test=register-submit]');
    await page.waitForURL(/#\/config\/wallets$/);
    await page.locator('[data-test=sidebar]').waitFor();
    assert.equal((await page.textContent('[data-test=header-title]')).trim(), 'Wallets');
    assert.deepEqual(consoleErrors, []);
  });

  test('signing out and in again goes through a sign-in page that logs no errors', async () => {
    await page.goto(`${ENGINE_ORIGIN}/#/logout`);
    await page.getByText("You've been signed out").waitFor();
    await page.getByText('Sign in again', { exact: true }).click();
    await page.waitForURL(/#\/login/);
    consoleErrors.length = 0;
    await page.reload();
    await page.locator('[data-test=engine-version]').waitFor();
    await page.locator('#login-email').waitFor();
    // The page has asked everything it asks on entry once the version line is filled.
    await page.locator('[data-test=engine-version]', { hasText: ' v' }).waitFor();
    assert.match(page.url(), /#\/login/);
    assert.deepEqual(consoleErrors, []);
    await page.fill('#login-email', EMAIL);
    await page.fill('#login-password', PASSWORD);
    await page.click('[data-test=sign-in]');
    await page.waitForURL(/#\/config\/wallets$/);
  });

  test('the vault selector lists the vault folder and makes a new vault there by name', async () => {
    await page.goto(`${ENGINE_ORIGIN}/#/vault`);
    await page.locator('[data-test=folder-list]', { hasText: 'brevant.sqlite' }).waitFor();
    const buttonLook = () =>
      page.$eval('[data-test=create-secured]', (b) => {
        const style = getComputedStyle(b);
        return [style.backgroundColor, style.fontSize, style.paddingTop];
      });
    const firstPaint = await buttonLook();
    for (const name of ['../outside', 'a/b']) {
      await page.fill('[data-test=new-vault-name]', name);
      await page.click('[data-test=create-plain]');
      await page.locator('[data-test=new-vault-problem]').waitFor();
      assert.equal(await page.locator('[data-test=password-dialog]').count(), 0);
    }
    await page.fill('[data-test=new-vault-name]', 'family');
    await page.click('[data-test=create-plain]');
    await page.locator('[data-test=dialog-file]', { hasText: 'family.sqlite' }).waitFor();
    // The component kit's own button sheet arrives with the first dialog; the buttons stay as they were.
    assert.deepEqual(await buttonLook(), firstPaint);
    await page.fill('[data-test=vault-email]', 'family@brevant.test');
    await page.fill('[data-test=vault-password]', 'Family-Password-3');
    await page.click('[data-test=dialog-confirm]');
    await page.waitForURL(/#\/config\/wallets$/);
    assert.ok(existsSync(join(engine.dataDir, 'vaults', 'family.sqlite')));
    const folder = await api('GET', '/api/vault/Folder');
    assert.deepEqual(
      folder.json.vaults.map((v) => v.name),
      ['brevant.sqlite', 'family.sqlite'],
    );
  });

  test('a wrong password keeps the unlock dialog open with the error under the field', async () => {
    const made = await api('POST', '/api/vault/Folder/Create', {
      name: 'locked',
      secured: true,
      email: 'locked@brevant.test',
      cred: 'Locked-Key-9',
    });
    assert.equal(made.status, 200, made.text);
    await page.goto(`${ENGINE_ORIGIN}/#/vault`);
    await page.click('[data-test="open-locked.brvdb"]');
    await page.locator('[data-test=dialog-file]', { hasText: 'locked.brvdb' }).waitFor();
    assert.equal(await page.locator('.no-window-controls .mac-window-controls').count(), 0);
    await page.fill('[data-test=vault-password]', 'not-the-key');
    await page.click('[data-test=dialog-confirm]');
    const error = page.locator('[data-test=dialog-error]');
    await error.waitFor();
    assert.equal(
      (await error.textContent()).trim(),
      'The password is wrong, or the file is not a secured Brevant vault.',
    );
    assert.equal(await page.locator('[data-test=password-dialog]').count(), 1);
    await page.fill('[data-test=vault-password]', 'Locked-Key-9');
    await page.click('[data-test=dialog-confirm]');
    // Unlocked: its account signs in next.
    await page.waitForURL(/#\/login/);
  });

  test('wrong passwords, five times, show the wait and count it down', async () => {
    await page.goto(`${ENGINE_ORIGIN}/#/logout`);
    await page.getByText("You've been signed out").waitFor();
    await page.goto(`${ENGINE_ORIGIN}/#/login`);
    await page.fill('#login-email', 'locked@brevant.test');
    await page.fill('#login-password', 'wrong');
    const wait = page.locator('[data-test=login-wait]');
    let attempts = 0;
    // The engine answers a few refusals at once, then asks the name to wait; a slow machine may
    // need an extra attempt or two to catch the wait.
    while ((await wait.count()) === 0 && attempts < 9) {
      await page.click('[data-test=sign-in]');
      attempts++;
      await page.locator('[data-test=login-error], [data-test=login-wait]').first().waitFor();
      await page.waitForFunction(
        () =>
          !document.querySelector('[data-test=sign-in]').matches(':disabled') ||
          document.querySelector('[data-test=login-wait]'),
      );
    }
    assert.ok(attempts >= 4, `the wait came after ${attempts} attempts`);
    assert.match((await wait.textContent()).trim(), /^Too many attempts — try again in \d+ s$/);
    assert.ok(await page.locator('[data-test=sign-in]').isDisabled());
    await wait.waitFor({ state: 'detached', timeout: 15000 });
    assert.ok(await page.locator('[data-test=sign-in]').isEnabled());
  });
});

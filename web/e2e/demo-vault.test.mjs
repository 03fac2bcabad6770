// A newcomer opens the demo vault from the vault selector: two clicks to filled screens, with the
// header saying these are not their own books.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, openPage } from './browser.mjs';
import { ENGINE_ORIGIN, startEngine } from './engine.mjs';

describe('demo vault', () => {
  let engine;
  let browser;
  let page;
  const consoleErrors = [];

  before(async () => {
    engine = await startEngine();
    browser = await launchBrowser();
    page = await openPage(browser, { consoleErrors });
  });

  after(async () => {
    await browser?.close();
    await engine?.stop();
  });

  test('from the selector, two clicks reach filled screens marked as the demo', async () => {
    await page.goto(`${ENGINE_ORIGIN}/#/vault`);
    const open = page.locator('[data-test=open-demo]');
    await open.waitFor();
    assert.equal((await open.textContent()).trim(), 'Open the demo vault');
    await page.waitForFunction(
      () => !document.querySelector('[data-test=open-demo]')?.hasAttribute('disabled'),
    );

    // First click: the demo is made, opened and signed in to, and its month shows.
    await open.click();
    await page.waitForURL(/#\/spending\/transactions$/, { timeout: 60000 });
    const rows = page.locator('tr[data-test^=txn-]');
    await rows.first().waitFor();
    assert.ok((await rows.count()) > 3, 'the current month has bookings');
    const mark = page.locator('[data-test=demo-mark]');
    await mark.waitFor();
    assert.equal((await mark.textContent()).trim(), 'Demo');
    assert.equal(
      await mark.getAttribute('title'),
      'Demo vault: generated sample records, not your own books.',
    );
    assert.ok(existsSync(join(engine.dataDir, 'vaults', 'brevant-demo.sqlite')), 'made in the vault folder');

    // Second click: another screen of the demo has its records too.
    await page.locator('[data-test=sidebar] a.nav-link', { hasText: 'Wallets' }).first().click();
    await page.waitForURL(/#\/config\/wallets$/);
    await page.getByText('Household').first().waitFor();
    await page.getByText('Trading').first().waitFor();
    await mark.waitFor();
    assert.deepEqual(consoleErrors, []);
  });

  test('the demo is listed in the folder and opens again without a password', async () => {
    await page.goto(`${ENGINE_ORIGIN}/#/logout`);
    await page.goto(`${ENGINE_ORIGIN}/#/vault`);
    await page.locator('[data-test="open-brevant-demo.sqlite"]').waitFor();
    await page.waitForFunction(
      () => !document.querySelector('[data-test=open-demo]')?.hasAttribute('disabled'),
    );
    await page.click('[data-test=open-demo]');
    await page.waitForURL(/#\/spending\/transactions$/);
    await page.locator('tr[data-test^=txn-]').first().waitFor();
    await page.locator('[data-test=demo-mark]').waitFor();
  });
});

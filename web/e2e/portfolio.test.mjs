// The crypto portfolio in Chromium against the real engine, without exchange keys: a coin kept by
// hand and a cold-wallet address of the same coin, grouped under it with their total, and the
// tools that need outside sources saying so.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { join } from 'node:path';
import { launchBrowser, openPage, signIn } from './browser.mjs';
import { api, createVault, ENGINE_ORIGIN, signedCall as call, signInToken, startEngine } from './engine.mjs';

const EMAIL = 'coins@brevant.test';
const PASSWORD = 'Portfolio-Own-Records-9';

describe('crypto portfolio from own records', () => {
  let engine;
  let browser;
  let page;

  before(async () => {
    engine = await startEngine();
    const path = join(engine.dataDir, 'vaults', 'coins.sqlite');
    await createVault(path, EMAIL, PASSWORD);
    const token = await signInToken(EMAIL, PASSWORD);
    const btc = await call(token, 'POST', '/api/wallets/InsertObject/4', { Name: 'BTC', C1: 'BTC', Typ: 4 });
    await call(token, 'POST', '/api/wallets/InsertObject/5', { MetasymbolId: btc, Name: 'BTCUSDT' });
    await call(token, 'POST', '/api/wallets/InsertObject/12', {
      Symbol: 'BTCUSD',
      C1: 'BTC',
      C2: 'USD',
      Ratebid: '40000',
      Rateask: '40001',
    });
    browser = await launchBrowser();
    page = await openPage(browser);
    await signIn(page, EMAIL, PASSWORD);
    await page.locator('[data-test=sidebar]').waitFor();
  });

  after(async () => {
    await browser?.close();
    await engine?.stop();
  });

  test('a coin added by hand and a cold-wallet address group under the coin with their total', async () => {
    await page.goto(`${ENGINE_ORIGIN}/#/stat/portfolio`);
    await page.locator('[data-test=portfolio-empty]').waitFor();

    await page.click('[data-test=add-portfolio]');
    await page.locator('[data-test=add-coin]').waitFor();
    await page.selectOption('[data-test=coin-symbol]', { label: 'BTCUSDT' });
    await page.click('[data-test=coin-save]');
    // A volume is needed before anything is written.
    await page.locator('[data-test=coin-error]').waitFor();
    await page.fill('[data-test=coin-volume]', '0.5');
    await page.click('[data-test=coin-save]');
    await page.locator('[data-test=add-coin]').waitFor({ state: 'hidden' });

    const master = page.locator('[data-test=master-BTC]');
    await master.locator('[data-test=master-value]', { hasText: '$20,000.00' }).waitFor();
    await master.click();
    await page.click('[data-test=add-address-BTC]');
    await page.locator('[data-test=add-coin]').waitFor();
    await page.fill('[data-test=coin-volume]', '0.25');
    await page.click('[data-test=coin-save]');
    assert.equal(
      (await page.locator('[data-test=coin-error]').textContent()).trim(),
      'Wallet address is required for a Cold Wallet coin',
    );
    await page.fill('[data-test=coin-address]', 'bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4');
    await page.click('[data-test=coin-save]');
    await page.locator('[data-test=add-coin]').waitFor({ state: 'hidden' });

    await master.locator('[data-test=master-value]', { hasText: '$30,000.00' }).waitFor();
    await page.locator('[data-test=kpi-total]', { hasText: '$30,000.00' }).waitFor();
    const details = page.locator('[data-test=details-BTC] tbody tr');
    assert.equal(await details.count(), 2);
    await page.locator('[data-test=details-BTC]', { hasText: 'bc1qw5…f3t4' }).waitFor();
    assert.deepEqual(
      (await page.locator('[data-test=details-BTC] [data-test=coin-value]').allTextContents()).map((t) =>
        t.trim(),
      ),
      ['$20,000.00', '$10,000.00'],
    );
  });

  // The address went to the coin's own symbol, made by the placeholder of the dialog.
  test('"Copy for AI" copies the holdings as text', async () => {
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: ENGINE_ORIGIN });
    await page.click('[data-test=copy-summary]');
    await page.locator('.p-toast', { hasText: 'Portfolio summary copied to clipboard' }).waitFor();
    const text = await page.evaluate(() => navigator.clipboard.readText());
    assert.match(text, /^BREVANT PORTFOLIO SUMMARY\nTotal value: 30000\.00 USD\n/);
    assert.match(
      text,
      /BTC \| 30000\.00 \| 100\.00% \| none \| 0\.5 BTCUSDT \(by hand\); 0\.25 BTC \(cold wallet\)/,
    );
  });

  test('the view choice is kept, and the tools without sources say so', async () => {
    await page.selectOption('[data-test=preset]', 'Rebalance');
    await page.reload();
    await page.locator('[data-test=master-BTC]').waitFor();
    assert.equal(await page.inputValue('[data-test=preset]'), 'Rebalance');
    assert.ok(await page.locator('th', { hasText: 'Drift' }).isVisible());

    // The target set in the property panel shows as drift: all of the portfolio against 25 %.
    await page.click('[data-test=master-BTC]');
    await page.locator('[data-test=details-BTC] [data-test^=edit-]').first().click();
    const target = page.locator('#prop-TargetPercent');
    await target.waitFor();
    await target.fill('25');
    await page.click('[data-test=props-save]');
    await page.locator('.p-toast', { hasText: 'Portfolio coin updated' }).waitFor();
    await page.locator('[data-test=master-BTC]', { hasText: '+75.0%' }).waitFor();

    await page.click('[data-test=open-rebalance]');
    // Without index sources the plan keeps the reserve where it is and says why.
    await page.locator('[data-test=no-target]', { hasText: 'no target (F&G unavailable)' }).waitFor();
    await page.locator('[data-test=plan-warning]', { hasText: 'No alt-season source is set' }).waitFor();
    await page.fill('[data-test=setting-FgSmoothDays]', '99');
    await page.press('[data-test=setting-FgSmoothDays]', 'Tab');
    assert.equal(await page.inputValue('[data-test=setting-FgSmoothDays]'), '30');
    await page.click('[data-test=settings-save]');
    await page.locator('.p-toast', { hasText: 'Plan settings saved' }).waitFor();
    await page.click('.p-dialog:has([data-test=rebalance]) .p-dialog-close-button');
    await page.locator('[data-test=rebalance]').waitFor({ state: 'hidden' });

    await page.click('[data-test=open-scan]');
    // The exchange's own address is the default, and it cannot be reached from here.
    await page.click('[data-test=scan-run]');
    await page
      .locator('[data-test=scan-failed]', { hasText: 'The exchange could not be reached' })
      .waitFor({ timeout: 20000 });
    assert.equal(await page.locator('[data-test=scan-rows]').count(), 0);
  });
});

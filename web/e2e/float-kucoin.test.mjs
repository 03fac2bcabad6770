// The Float wallet's KuCoin destinations and Signal Mirror card in Chromium against the real
// engine and the local HTTPS stand-in of the exchange (engine/tests/integration/fake_kucoin.py):
// the account's Bitcoin deposit address read from KuCoin, registered with the float passphrase
// and listed with its KuCoin badge, UID and network; a Tron address made on KuCoin; the mirror's
// state as the engine holds it.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, openPage, signIn } from './browser.mjs';
import { startFakeExchange, trustedStandIn } from './fake-exchange.mjs';
import { api, createVault, signedCall as call, signInToken, startEngine, switchVault } from './engine.mjs';

const EMAIL = 'kucoin-float@brevant.test';
const PASSWORD = 'Kucoin-Float-Pass-9';
const PASSPHRASE = 'five words make a passphrase';

describe('float KuCoin destinations and Signal Mirror', () => {
  let fake;
  let engine;
  let browser;
  let page;
  const errors = [];

  before(async () => {
    fake = await trustedStandIn('brevant-e2e-kucoin-float-', startFakeExchange);
    engine = await startEngine();
    const path = join(engine.dataDir, 'vaults', 'kucoin-float.sqlite');
    await createVault(path, EMAIL, PASSWORD);
    await switchVault(path);
    const token = await signInToken(EMAIL, PASSWORD);
    await call(token, 'POST', '/api/float/create', { Passphrase: PASSPHRASE });
    await call(token, 'PUT', '/api/settings', {
      Changes: [{ Key: 'FloatWallet.SignalMirror', Value: 'true' }],
    });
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

  test('the Signal Mirror card shows the engine state: on, its timeframes, locked since the start', async () => {
    await page.evaluate(() => (location.hash = '#/crypto/float'));
    const card = page.locator('[data-test=mirror]');
    await card.waitFor();
    const text = await card.innerText();
    assert.match(text, /Signal Mirror \(H1\/H4\/D1\)/);
    assert.match(text, /Enabled/);
    assert.match(text, /H1, H4, D1/);
    assert.match(text, /Brevant restarted since then: make one withdrawal or swap with your passphrase/);
    assert.match(text, /No mirrored assets yet\./);
  });

  test('without KuCoin keys the popup only links to the exchange settings', async () => {
    await page.click('[data-test=open-linked]');
    await page.locator('[data-test=linked-addresses]').waitFor();
    assert.equal(await page.locator('[data-test=kucoin-form]').count(), 0);
    await page.click('[data-test=kucoin-configure]');
    await page.waitForURL(/#\/config\/settings\?area=Exchanges$/);
    assert.equal(await page.locator('[data-test=linked-addresses]').count(), 0);
  });

  test('a KuCoin deposit address is read, registered with the passphrase and listed with its badge', async () => {
    const session = await page.evaluate(() => JSON.parse(localStorage.getItem('currentUser')));
    await call(session.access_token, 'PUT', '/api/settings', { Changes: fake.changes });
    await page.evaluate(() => (location.hash = '#/crypto/float'));
    await page.locator('[data-test=mirror]').waitFor();
    await page.click('[data-test=open-linked]');
    const form = page.locator('[data-test=kucoin-form]');
    await form.waitFor();
    await form.locator('[data-test=kucoin-load]').click();
    const row = form.locator('[data-test=kucoin-candidate]');
    await row.first().waitFor();
    assert.equal(await row.count(), 1);
    assert.match(await form.locator('[data-test=kucoin-uid]').innerText(), /KuCoin account UID: 165111215/);
    const address = (await row.locator('code').first().innerText()).trim();
    assert.match(address, /^bc1q/);
    assert.ok(
      await row.locator('input[type=radio]').isChecked(),
      'the first unlinked address is preselected',
    );

    await form.locator('[data-test=kucoin-pass]').fill(PASSPHRASE);
    await form.locator('[data-test=kucoin-register]').click();
    await page.locator('.p-toast-message', { hasText: `KuCoin address ${address} linked.` }).waitFor();
    const entry = page.locator('[data-test=allowlist] tbody tr', { hasText: address });
    await entry.waitFor();
    const source = await entry.locator('[data-test=entry-source]').innerText();
    assert.match(source, /KuCoin/);
    assert.match(source, /UID 165111215 · bech32/);
    assert.match(await entry.innerText(), /KuCoin BTC/);
    assert.match(await entry.locator('[data-test=entry-status]').innerText(), /^\s*Active\s*$/);
    // Reloaded after the registration: the candidate is now dimmed and cannot be chosen.
    await form.locator('[data-test=kucoin-candidate]', { hasText: 'Already linked' }).waitFor();
    assert.ok(await form.locator('[data-test=kucoin-candidate] input[type=radio]').isDisabled());
  });

  test('a chain without a KuCoin address offers to generate one there', async () => {
    const form = page.locator('[data-test=kucoin-form]');
    await form.locator('[data-test=kucoin-chain]').selectOption({ label: 'TRON' });
    await form.locator('[data-test=kucoin-none]').waitFor();
    assert.equal((await form.locator('[data-test=kucoin-coin] option:checked').innerText()).trim(), 'TRX');
    await form.locator('[data-test=kucoin-generate]').click();
    const made = form.locator('[data-test=kucoin-candidate]');
    await made.first().waitFor();
    assert.match(await made.first().innerText(), /TRX/);
    assert.match((await made.locator('code').first().innerText()).trim(), /^T[1-9A-HJ-NP-Za-km-z]{33}$/);
    assert.ok(await made.locator('input[type=radio]').isChecked());
    await form.locator('[data-test=kucoin-register]').waitFor();
    assert.deepEqual(errors, []);
  });
});

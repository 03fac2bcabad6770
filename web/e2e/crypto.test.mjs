// The crypto exchange screens in Chromium against the real engine and a local HTTPS stand-in of
// the exchange (engine/tests/integration/fake_kucoin.py) that checks every signature: dimmed and
// read-only without keys, then holdings, positions and balances with keys, a position reduced
// by half from its row, a row's signal checked by a local chat-completions stand-in, and the
// portfolio's volumes synchronised from the exchange.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, openPage, signIn } from './browser.mjs';
import { placedOrders, startFakeExchange, trustedStandIn } from './fake-exchange.mjs';
import {
  api,
  createVault,
  ENGINE_ORIGIN,
  signedCall as call,
  signInToken,
  startEngine,
  switchVault,
} from './engine.mjs';

const EMAIL = 'crypto@brevant.test';
const PASSWORD = 'Crypto-Exchange-Pass-9';

let fake;

describe('crypto exchange screens', () => {
  let engine;
  let browser;
  let page;
  let token;
  const errors = [];

  before(async () => {
    fake = await trustedStandIn('brevant-e2e-exchange-', startFakeExchange);
    engine = await startEngine();
    const path = join(engine.dataDir, 'vaults', 'crypto.sqlite');
    await createVault(path, EMAIL, PASSWORD);
    await switchVault(path);
    token = await signInToken(EMAIL, PASSWORD);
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

  test('without keys the page is dimmed, read-only and says why', async () => {
    await page.goto(`${ENGINE_ORIGIN}/#/crypto`);
    const banner = page.locator('[data-test=crypto-offline]');
    await banner.waitFor();
    assert.match(await banner.innerText(), /Crypto exchange is offline — page is read-only/);
    assert.match(await banner.innerText(), /KuCoin API keys are not set in Settings\./);
    assert.equal(await page.locator('.crypto-body').getAttribute('inert'), '');
    const link = page.locator('[data-test=crypto-settings-link]');
    assert.match(await link.getAttribute('href'), /config\/settings\?area=Exchanges/);
    assert.equal(await page.locator('[data-test=crypto-positions] tbody tr').count(), 1);
  });

  test('with keys the holdings, positions and balances show and a position is reduced by half', async () => {
    await call(token, 'PUT', '/api/settings', { Changes: fake.changes });
    await page.goto(`${ENGINE_ORIGIN}/#/crypto`);
    await page.reload();
    const positions = page.locator('[data-test=crypto-positions]');
    const futuresRow = positions.locator('tr', { hasText: 'RegularTrail' }).filter({ hasText: 'XBTUSDTM' });
    await futuresRow.waitFor();
    assert.equal(await page.locator('[data-test=crypto-offline]').count(), 0);
    await positions.locator('tr', { hasText: 'ETH-USDT' }).filter({ hasText: 'Buy Limit' }).waitFor();
    const balances = page.locator('[data-test=crypto-balances] tbody tr', { hasText: 'KuCoin' });
    const text = await balances.innerText();
    assert.match(text, /1250\.75/);
    assert.match(text, /45000\.00/);
    assert.match(text, /54001\.50/, 'total risk assets: bitcoin plus altcoins');

    await futuresRow.getByRole('button', { name: 'Reduce 1/2' }).click();
    await page.locator('.p-toast-message', { hasText: /Position reduced: placed-\d+/ }).waitFor();
    const placed = await placedOrders(fake);
    assert.equal(placed.length, 1);
    assert.deepEqual(
      [placed[0].symbol, placed[0].side, placed[0].size, placed[0].reduceOnly],
      ['XBTUSDTM', 'sell', 5, true],
    );

    // Futures mode keeps the contracts and their orders, and links them to the forecast screen.
    await page.goto(`${ENGINE_ORIGIN}/#/crypto/futures`);
    await positions.locator('tr', { hasText: 'Sell Limit' }).waitFor();
    assert.equal(await positions.locator('tr', { hasText: 'ETH-USDT' }).count(), 0);
    const link = positions.getByRole('link', { name: 'XBTUSDTM' }).first();
    assert.match(await link.getAttribute('href'), /forecast\?symbol=XBTUSDTM&futures=true/);
    assert.deepEqual(errors, []);
  });

  test('a row is checked by the AI under the symbol name the check knows', async () => {
    const prompts = [];
    const model = createServer((request, response) => {
      let body = '';
      request.on('data', (chunk) => (body += chunk));
      request.on('end', () => {
        const messages = JSON.parse(body).messages;
        prompts.push(messages[messages.length - 1].content);
        response.setHeader('Content-Type', 'application/json');
        response.end(
          JSON.stringify({ choices: [{ index: 0, message: { role: 'assistant', content: 'Looks sound' } }] }),
        );
      });
    });
    await new Promise((listening) => model.listen(0, '127.0.0.1', listening));
    try {
      await call(token, 'PUT', '/api/settings', {
        Changes: [
          { Key: 'Brain.BaseUrl', Value: `http://127.0.0.1:${model.address().port}/v1/` },
          { Key: 'Brain.Model', Value: 'local-test-model' },
          { Key: 'Brain.ApiKey', Value: 'sk-local-test' },
        ],
      });
      await page.goto(`${ENGINE_ORIGIN}/#/crypto/futures`);
      const row = page
        .locator('[data-test=crypto-positions] tr', { hasText: 'RegularTrail' })
        .filter({ hasText: 'XBTUSDTM' });
      await row.getByRole('button', { name: 'AI Check Signal' }).click();
      await page.locator('.p-toast-message', { hasText: 'XBTUSDTM: Looks sound' }).waitFor();
      assert.equal(prompts.length, 1);
      const sent = JSON.parse(prompts[0]);
      assert.deepEqual([sent.s, sent.d, sent.e, sent.v], ['BTCUSDT', 'B', 88000.5, 10]);
      assert.deepEqual(errors, []);
    } finally {
      model.close();
    }
  });

  test('the portfolio takes its exchange coins from the balances and names what it could not place', async () => {
    const btc = await call(token, 'POST', '/api/wallets/InsertObject/4', { Name: 'BTC', C1: 'BTC', Typ: 4 });
    await call(token, 'POST', '/api/wallets/InsertObject/5', { MetasymbolId: btc, Name: 'BTC-USDT' });
    const usdt = await call(token, 'POST', '/api/wallets/InsertObject/4', {
      Name: 'USDT',
      C1: 'USDT',
      Typ: 4,
    });
    await call(token, 'POST', '/api/wallets/InsertObject/5', { MetasymbolId: usdt, Name: 'USDT' });
    await page.goto(`${ENGINE_ORIGIN}/#/stat/portfolio`);
    await page.locator('[data-test=portfolio-empty]').waitFor();
    await page.click('[data-test=sync-volumes]');
    await page
      .locator('.p-toast-message', { hasText: '2 exchange coins synchronised, 1 without a symbol.' })
      .waitFor();
    await page.locator('.p-toast-message', { hasText: 'KuCoin holds ETH' }).waitFor();
    await page
      .locator('[data-test=master-BTC] [data-test=master-value]', { hasText: '$45,000.00' })
      .waitFor();
    await page
      .locator('[data-test=master-USDT] [data-test=master-value]', { hasText: '$1,000.25' })
      .waitFor();
    await page.locator('[data-test=kpi-total]', { hasText: '$46,000.25' }).waitFor();
    assert.deepEqual(errors, []);
  });
});

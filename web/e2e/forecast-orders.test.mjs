// The forecast screen's exchange orders in Chromium against the real engine and the local HTTPS
// stand-in of the exchange (engine/tests/integration/fake_kucoin.py): without keys the rows show the
// engine's answer and the order dialog says why it cannot send; with keys a limit order is placed
// from the chart, moved with its line's ✎ and cancelled, and a futures position is reduced.
import assert from 'node:assert/strict';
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
import { barFile, importBarFile } from './forecast-fixture.mjs';

const EMAIL = 'orders@brevant.test';
const PASSWORD = 'Forecast-Orders-Pass-7';

let fake;

/** The shared bar export's text with every price scaled, so a coin's own price range is on the chart. */
function scaledBars(factor) {
  const lines = barFile()
    .toString('utf16le')
    .replace(/^\uFEFF/, '')
    .split('\r\n');
  const scaled = lines.map((line, i) => {
    if (i === 0 || !line) return line;
    const cells = line.split('\t');
    for (let c = 2; c <= 5; c++) cells[c] = (Number(cells[c]) * factor).toFixed(2);
    return cells.join('\t');
  });
  return scaled.join('\r\n');
}

describe('forecast exchange orders', () => {
  let engine;
  let browser;
  let page;
  let token;
  const errors = [];

  const openChart = async () => {
    await page.goto(`${ENGINE_ORIGIN}/#/forecast?symbol=ETHUSD&timeframe=H1`);
    await page.reload();
    await page.locator('[data-testid=forecast-status]', { hasText: '500 bars' }).waitFor();
    await page.locator('[data-testid=last-price]').waitFor();
  };

  before(async () => {
    fake = await trustedStandIn('brevant-e2e-forecast-orders-', startFakeExchange);
    engine = await startEngine();
    const path = join(engine.dataDir, 'vaults', 'orders.sqlite');
    await createVault(path, EMAIL, PASSWORD);
    await switchVault(path);
    token = await signInToken(EMAIL, PASSWORD);
    // The chart symbol and the exchange pair belong to one metasymbol.
    const eth = await call(token, 'POST', '/api/wallets/InsertObject/4', { Name: 'ETH', C1: 'ETH', Typ: 4 });
    await call(token, 'POST', '/api/wallets/InsertObject/5', { MetasymbolId: eth, Name: 'ETHUSD' });
    await call(token, 'POST', '/api/wallets/InsertObject/5', { MetasymbolId: eth, Name: 'ETH-USDT' });
    const btc = await call(token, 'POST', '/api/wallets/InsertObject/4', { Name: 'BTC', C1: 'BTC', Typ: 4 });
    await call(token, 'POST', '/api/wallets/InsertObject/5', { MetasymbolId: btc, Name: 'BTCUSD' });
    await call(token, 'POST', '/api/wallets/InsertObject/5', { MetasymbolId: btc, Name: 'XBTUSDTM' });
    browser = await launchBrowser();
    page = await openPage(browser, { onError: (message) => errors.push(message) });
    await signIn(page, EMAIL, PASSWORD);
    await page.locator('[data-test=sidebar]').waitFor();
    await importBarFile(page, fake.folder, 'ETHUSD_H1.csv');
    // Bitcoin's history goes in through the engine: the same bars at its own price.
    const imported = await fetch(
      `${ENGINE_ORIGIN}/api/analytics/forecast/import?symbol=BTCUSD&timeframe=H1`,
      {
        method: 'POST',
        headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'text/plain; charset=utf-8' },
        body: scaledBars(44),
      },
    );
    assert.ok(imported.status < 300, await imported.text());
  });

  after(async () => {
    await browser?.close();
    await engine?.stop();
    fake?.stop();
  });

  test('without keys the rows show why and the order dialog cannot send', async () => {
    await openChart();
    await page.click('[data-testid=toggle-spot]');
    const problem = page.locator('[data-testid=exchange-problem]');
    await problem.waitFor();
    assert.match(await problem.innerText(), /KuCoin API keys are not set in Settings\./);
    assert.equal(await page.locator('[data-testid=line-action]').count(), 0);
    await page.click('[data-testid=new-order]');
    const dialog = page.locator('[data-testid=order-create]');
    await dialog
      .locator('[data-testid=order-offline]', { hasText: 'KuCoin API keys are not set in Settings.' })
      .waitFor();
    await dialog.locator('[data-testid=order-volume]').fill('0.5');
    assert.equal(await dialog.locator('[data-testid=order-submit]').isDisabled(), true);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await page.click('[data-testid=toggle-spot]');
    await problem.waitFor({ state: 'detached' });
    assert.deepEqual(await placedOrders(fake), []);
  });

  test('a limit order is placed from the chart, moved with ✎ and cancelled', async () => {
    await call(token, 'PUT', '/api/settings', { Changes: fake.changes });
    await openChart();
    const last = Number((await page.locator('[data-testid=last-price]').innerText()).replaceAll(',', ''));
    const price = Math.floor(last) - 4;
    const moved = price - 3;

    await page.click('[data-testid=new-order]');
    const create = page.locator('[data-testid=order-create]');
    await create.waitFor();
    assert.equal(await create.locator('[data-testid=order-offline]').count(), 0);
    assert.equal(await create.locator('[data-testid=order-symbol]').inputValue(), 'ETH-USDT');
    await create.locator('[data-testid=order-price]').fill(String(price));
    await create.locator('[data-testid=order-volume]').fill('0.5');
    await create.locator('[data-testid=order-sl]').fill(String(price + 10));
    await create
      .locator('[data-testid=order-problem]', { hasText: 'Stop loss must be below the entry price' })
      .waitFor();
    assert.equal(await create.locator('[data-testid=order-submit]').isDisabled(), true);
    await create.locator('[data-testid=order-sl]').fill('');
    await create.locator('[data-testid=order-problem]').waitFor({ state: 'detached' });
    await create.locator('[data-testid=order-estimate]', { hasText: '0.5 ETH' }).waitFor();
    await create.locator('[data-testid=order-submit]').click();
    await page.locator('.p-toast-message', { hasText: 'Order placed' }).waitFor();
    await create.waitFor({ state: 'detached' });
    const sent = (await placedOrders(fake)).find((o) => o.kind === 'spot');
    assert.deepEqual(
      [sent.symbol, sent.side, sent.type, sent.price, sent.size],
      ['ETH-USDT', 'buy', 'limit', String(price), '0.5'],
    );

    // Placing switched the spot rows on: the order is a line with its edit button.
    assert.equal(await page.getAttribute('[data-testid=toggle-spot]', 'aria-pressed'), 'true');
    const edit = page.locator(`[data-testid=line-action][data-price="${price}"]`);
    await edit.waitFor();
    await edit.click();
    const dialog = page.locator('[data-testid=order-edit]');
    await dialog.waitFor();
    assert.match(await dialog.locator('[data-testid=order-facts]').innerText(), /Buy Limit/);
    assert.equal(await dialog.locator('[data-testid=order-new-price]').inputValue(), String(price));
    await dialog.locator('[data-testid=order-new-price]').fill(String(moved));
    await dialog.locator('[data-testid=move-order]').click();
    await page.locator('.p-toast-message', { hasText: 'Order moved' }).waitFor();
    await dialog.waitFor({ state: 'detached' });
    assert.ok((await placedOrders(fake)).some((o) => o.kind === 'spot' && o.price === String(moved)));

    const movedEdit = page.locator(`[data-testid=line-action][data-price="${moved}"]`);
    await movedEdit.waitFor();
    assert.equal(await page.locator(`[data-testid=line-action][data-price="${price}"]`).count(), 0);
    await movedEdit.click();
    await dialog.waitFor();
    const cancel = dialog.locator('[data-testid=cancel-order]');
    await cancel.click();
    await dialog.locator('[data-testid=cancel-order]', { hasText: 'Confirm cancel' }).waitFor();
    await cancel.click();
    await page.locator('.p-toast-message', { hasText: 'Order cancelled' }).waitFor();
    await dialog.waitFor({ state: 'detached' });
    await movedEdit.waitFor({ state: 'detached' });
    assert.deepEqual(errors, []);
  });

  test('a futures link opens the chart of its metasymbol with the position, which is reduced by half', async () => {
    await page.goto(`${ENGINE_ORIGIN}/#/forecast?symbol=XBTUSDTM&futures=true`);
    await page.waitForURL(/symbol=BTCUSD&/);
    assert.equal(await page.getAttribute('[data-testid=toggle-futures]', 'aria-pressed'), 'true');
    const edit = page.locator('[data-testid=line-action][data-price="88000.5"]');
    await edit.waitFor();
    await page.locator('[data-testid=chart-legend]', { hasText: 'Futures (2)' }).waitFor();
    await edit.click();
    const dialog = page.locator('[data-testid=order-edit]');
    await dialog.waitFor();
    assert.match(await dialog.locator('[data-testid=order-facts]').innerText(), /Futures[\s\S]*Buy/);
    await dialog.locator('[data-testid=reduce-2]').click();
    await page.locator('.p-toast-message', { hasText: /Position reduced: placed-\d+/ }).waitFor();
    await dialog.waitFor({ state: 'detached' });
    const reduced = (await placedOrders(fake)).filter((o) => o.reduceOnly);
    assert.deepEqual(
      reduced.map((o) => [o.symbol, o.side, o.size]),
      [['XBTUSDTM', 'sell', 5]],
    );
    assert.deepEqual(errors, []);
  });
});

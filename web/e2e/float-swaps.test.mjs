// Float swaps in Chromium against the real engine: a BTC → ETH quote from a local thornode, the
// swap paid through a local Esplora node with the passphrase, and its row in "Last transactions"
// followed from Pending to Done as THORChain reports it.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, openPage, signIn } from './browser.mjs';
import { api, createVault, signedCall, signInToken, startEngine } from './engine.mjs';

const EMAIL = 'swaps@brevant.test';
const PASSWORD = 'Float-Swaps-Road-7';
const PASSPHRASE = 'swap only into my own float';
const VAULT = 'bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4';

/** An Esplora-style Bitcoin API holding 0.01 BTC in one confirmed output, and a thornode. */
function fakeServices() {
  const broadcast = [];
  const status = new Map();
  const json = (res, body) => {
    res.setHeader('Content-Type', 'application/json');
    res.end(JSON.stringify(body));
  };
  const server = createServer((req, res) => {
    const url = new URL(req.url, 'http://fake');
    let body = '';
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => {
      const path = url.pathname;
      if (path.startsWith('/esplora/address/') && path.endsWith('/utxo'))
        return json(res, [{ txid: 'ab'.repeat(32), vout: 0, value: 1_000_000, status: { confirmed: true } }]);
      if (path.startsWith('/esplora/address/'))
        return json(res, {
          chain_stats: { funded_txo_sum: 1_000_000, spent_txo_sum: 0 },
          mempool_stats: { funded_txo_sum: 0, spent_txo_sum: 0 },
        });
      if (path === '/esplora/fee-estimates') return json(res, { 2: 5.0, 6: 2.0 });
      if (path === '/esplora/tx' && req.method === 'POST') {
        broadcast.push(body);
        return res.end('ok');
      }
      if (path === '/thor/thorchain/quote/swap') {
        const amount = Number(url.searchParams.get('amount'));
        const out = Math.floor((amount * 245) / 10);
        const destination = url.searchParams.get('destination');
        return json(res, {
          inbound_address: VAULT,
          memo: `=:ETH.ETH:${destination}:${Math.floor((out * 96) / 100)}/1/0`,
          expected_amount_out: String(out),
          fees: { asset: 'ETH.ETH', total_bps: 85 },
          recommended_min_amount_in: '100000',
          expiry: 4102444800,
          total_swap_seconds: 1200,
        });
      }
      if (path.startsWith('/thor/thorchain/tx/status/')) {
        const answer = status.get(path.split('/').pop());
        if (!answer) {
          res.statusCode = 404;
          return res.end('{}');
        }
        return json(res, answer);
      }
      res.statusCode = 404;
      res.end();
    });
  });
  return { server, broadcast, status };
}

describe('float swaps', () => {
  let engine;
  let browser;
  let page;
  let vaultDir;
  let services;

  before(async () => {
    vaultDir = mkdtempSync(join(tmpdir(), 'brevant-e2e-swaps-'));
    engine = await startEngine({ args: ['--vault', join(vaultDir, 'server.sqlite')] });
    await createVault(join(vaultDir, 'swaps.sqlite'), EMAIL, PASSWORD);
    services = fakeServices();
    await new Promise((resolve) => services.server.listen(0, '127.0.0.1', resolve));
    const base = `http://127.0.0.1:${services.server.address().port}`;
    const token = await signInToken(EMAIL, PASSWORD);
    const call = (method, path, body) => signedCall(token, method, path, body);
    await call('PUT', '/api/settings', {
      Changes: [
        { Key: 'FloatWallet.BitcoinApiUrl', Value: `${base}/esplora` },
        { Key: 'FloatWallet.ThorchainHost', Value: `${base}/thor` },
      ],
    });
    for (const [c1, bid] of [
      ['BTC', '50000'],
      ['ETH', '2000'],
    ])
      await call('POST', '/api/wallets/InsertObject/12', {
        Symbol: `${c1}USD`,
        C1: c1,
        C2: 'USD',
        Ratebid: bid,
        Rateask: bid,
      });
    await call('POST', '/api/float/create', { Passphrase: PASSPHRASE });

    browser = await launchBrowser();
    page = await openPage(browser);
    await signIn(page, EMAIL, PASSWORD);
    await page.waitForURL(/#\/config\/wallets$/);
  });

  after(async () => {
    services?.server.close();
    await browser?.close();
    await engine?.stop();
    if (vaultDir) rmSync(vaultDir, { recursive: true, force: true });
  });

  test('a BTC → ETH quote shows its cost against mid prices and the THORChain fee', async () => {
    await page.evaluate(() => (location.hash = '#/crypto/float'));
    const row = page.locator('[data-test=swap-row-BTC]');
    await row.waitFor();
    await row.locator('[data-test=swap-target]').selectOption('ETH');
    await row.locator('input[type=range]').fill('50');
    await row.locator('[data-test=swap-quote]').click();
    const quote = page.locator('[data-test=quote]');
    await quote.waitFor();
    // 0.005 BTC ($250) for 0.1225 ETH ($245): $5 or 200 bps.
    assert.match(await quote.locator('[data-test=quote-amount]').innerText(), /0\.005 BTC → ETH/);
    assert.match(await quote.locator('[data-test=quote-out]').innerText(), /0\.1225 ETH \(\$245\.00\)/);
    assert.match(
      await quote.locator('[data-test=quote-cost]').innerText(),
      /\$5\.00 · 200 bps · THORChain 85 bps/,
    );
    assert.equal(await quote.locator('[data-test=quote-reject]').count(), 0);
    assert.ok(await quote.locator('[data-test=swap-go]').isDisabled());
  });

  test('the swap is paid with the passphrase and followed in Last transactions', async () => {
    await page.fill('[data-test=swap-pass]', PASSPHRASE);
    await page.click('[data-test=swap-go]');
    await page.locator('.p-toast-message', { hasText: 'Swap broadcast. It is tracked below.' }).waitFor();
    assert.equal(services.broadcast.length, 1);
    // The memo rides in an OP_RETURN output: 6a, its length (65 with a 42-character address), the text.
    const memo = Buffer.from('=:ETH.ETH:0x').toString('hex');
    assert.ok(services.broadcast[0].includes('6a41' + memo), services.broadcast[0]);
    const row = page.locator('[data-test=history-swap]');
    await row.waitFor();
    assert.match(await row.innerText(), /BTC → ETH/);
    await row.locator('[data-test=history-status]', { hasText: 'Pending' }).waitFor();
    const link = await row.locator('a').getAttribute('href');
    assert.match(link, /^https:\/\/track\.ninerealms\.com\/[0-9a-f]{64}$/);

    const txid = link.split('/').pop().toUpperCase();
    services.status.set(txid, {
      out_txs: [{ memo: `OUT:${txid}`, coins: [{ asset: 'ETH.ETH', amount: '12200000' }] }],
      stages: {
        inbound_observed: { completed: true },
        swap_finalised: { completed: true },
        outbound_signed: { completed: true },
      },
    });
    await page.click('[data-test=refresh]');
    await row.locator('[data-test=history-status]', { hasText: 'Done' }).waitFor();
    assert.match(await row.innerText(), /0\.122\b/);
  });
});

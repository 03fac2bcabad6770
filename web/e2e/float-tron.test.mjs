// Sending USDT (TRC-20) and TRX from the Float wallet in Chromium against the real engine and a
// local Tron HTTP API node: the fee estimate appears once the choice rests, the transaction the
// engine built is broadcast to the node and the withdrawal is listed.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { secp256k1 } from '@noble/curves/secp256k1';
import { sha256 } from '@noble/hashes/sha256';
import { keccak_256 } from '@noble/hashes/sha3';
import { launchBrowser, openPage, signIn } from './browser.mjs';
import { api, createVault, signedCall, signInToken, startEngine } from './engine.mjs';

const EMAIL = 'tron@brevant.test';
const PASSWORD = 'Float-Tron-Wallet-9';
const PASSPHRASE = 'five words make a passphrase';
const KEY = new Uint8Array(32);
KEY[31] = 1;
const ENERGY = 64285;
const B58 = '123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz';

function base58check(payload) {
  const bytes = Uint8Array.from(payload);
  const data = Uint8Array.from([...bytes, ...sha256(sha256(bytes)).slice(0, 4)]);
  let n = BigInt('0x' + Buffer.from(data).toString('hex'));
  let out = '';
  while (n > 0n) {
    out = B58[Number(n % 58n)] + out;
    n /= 58n;
  }
  return out;
}

// The Tron address of KEY: 0x41 and the last 20 bytes of the Keccak of its public key.
const TRON_ADDRESS = base58check([
  0x41,
  ...keccak_256(secp256k1.getPublicKey(KEY, false).slice(1)).slice(12),
]);

function tronSign(message) {
  const text = new TextEncoder().encode(message);
  const prefix = new TextEncoder().encode(`\x19TRON Signed Message:\n${text.length}`);
  const signature = secp256k1.sign(keccak_256(Uint8Array.from([...prefix, ...text])), KEY);
  return (
    '0x' + Buffer.from(signature.toCompactRawBytes()).toString('hex') + (27 + signature.recovery).toString(16)
  );
}

/** A Tron HTTP API node: the float holds 50 TRX and 250 USDT; broadcasthex is recorded. */
function fakeTronNode() {
  const broadcast = [];
  const known = new Set();
  const word = (n) => n.toString(16).padStart(64, '0');
  const answers = {
    '/wallet/getaccount': (b) => (known.has(b.address) ? { address: b.address, balance: 50_000_000 } : {}),
    '/wallet/getaccountresource': () => ({ freeNetLimit: 600, freeNetUsed: 0 }),
    '/wallet/getchainparameters': () => ({
      chainParameter: [
        { key: 'getEnergyFee', value: 420 },
        { key: 'getTransactionFee', value: 1000 },
        { key: 'getCreateAccountFee', value: 100000 },
        { key: 'getCreateNewAccountFeeInSystemContract', value: 1000000 },
      ],
    }),
    '/wallet/getnowblock': () => ({
      blockID: '0000000001020304' + 'ab'.repeat(24),
      block_header: { raw_data: { number: 0x01020304, timestamp: Date.now() } },
    }),
    '/wallet/triggerconstantcontract': (b) =>
      b.function_selector === 'balanceOf(address)'
        ? { result: { result: true }, constant_result: [word(250_000_000)] }
        : { result: { result: true }, energy_used: ENERGY, constant_result: [word(1)] },
    '/wallet/broadcasthex': (b) => {
      broadcast.push(b.transaction);
      return { result: true };
    },
  };
  const server = createServer((req, res) => {
    let body = '';
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => {
      const answer = answers[req.url];
      if (!answer) {
        res.statusCode = 404;
        res.end();
        return;
      }
      res.setHeader('Content-Type', 'application/json');
      res.end(JSON.stringify(answer(JSON.parse(body || '{}'))));
    });
  });
  return { server, broadcast, known };
}

describe('float wallet on Tron', () => {
  let engine;
  let browser;
  let page;
  let vaultDir;
  let tron;

  before(async () => {
    vaultDir = mkdtempSync(join(tmpdir(), 'brevant-e2e-float-tron-'));
    engine = await startEngine({ args: ['--vault', join(vaultDir, 'server.sqlite')] });
    await createVault(join(vaultDir, 'tron.sqlite'), EMAIL, PASSWORD);
    tron = fakeTronNode();
    await new Promise((resolve) => tron.server.listen(0, '127.0.0.1', resolve));

    // The float, its Tron link (signed here, as another device would) and the node, set up
    // through the engine's own endpoints; the page then does the sending.
    const token = await signInToken(EMAIL, PASSWORD);
    const call = (method, path, body) => signedCall(token, method, path, body);
    await call('POST', '/api/float/create', { Passphrase: PASSPHRASE });
    const nonce = await call('POST', '/api/float/allowlist/nonce', { Chain: 3, Address: TRON_ADDRESS });
    await call('POST', '/api/float/allowlist', {
      Chain: 3,
      Address: TRON_ADDRESS,
      Label: 'Ledger Tron #0',
      Nonce: nonce.Nonce,
      Signature: tronSign(nonce.Message),
      Passphrase: PASSPHRASE,
    });
    const status = await call('GET', '/api/float/status?balances=false');
    tron.known.add(status.TronAddress);
    const url = `http://127.0.0.1:${tron.server.address().port}`;
    await call('PUT', '/api/settings', { Changes: [{ Key: 'FloatWallet.TronApiUrl', Value: url }] });
    await call('POST', '/api/wallets/InsertObject/12', {
      Symbol: 'TRXUSD',
      C1: 'TRX',
      C2: 'USD',
      Ratebid: '0.25',
      Rateask: '0.26',
    });

    browser = await launchBrowser();
    page = await openPage(browser);
    await signIn(page, EMAIL, PASSWORD);
    await page.waitForURL(/#\/config\/wallets$/);
  });

  after(async () => {
    tron?.server.close();
    await browser?.close();
    await engine?.stop();
    if (vaultDir) rmSync(vaultDir, { recursive: true, force: true });
  });

  test('USDT (TRC-20) to the linked Tron address shows its TRX burn first, then is sent', async () => {
    await page.evaluate(() => (location.hash = '#/crypto/float'));
    await page.locator('[data-test=addresses]').waitFor();
    await page.locator('[data-test=tron-address]').waitFor();
    await page.selectOption('[data-test=wd-asset]', 'USDT-TRC20');
    await page.locator('[data-test=wd-slice]', { hasText: '250 USDT-TRC20' }).waitFor();
    await page
      .locator('[data-test=wd-destination] option', { hasText: 'Ledger Tron #0' })
      .waitFor({ state: 'attached' });
    await page.locator('[data-test=wd-pct]').fill('10');
    await page.selectOption('[data-test=wd-destination]', { index: 1 });
    // 64 285 energy at 420 sun; the free bandwidth covers the bytes.
    await page
      .locator('[data-test=wd-estimate]', {
        hasText: 'Network fee: about 26.9997 TRX burned (64,285 energy).',
      })
      .waitFor();
    assert.equal(await page.locator('[data-test=wd-estimate]', { hasText: 'new Tron account' }).count(), 0);
    await page.fill('[data-test=wd-pass]', PASSPHRASE);
    await page.click('[data-test=withdraw-button]');
    await page.locator('.p-toast-message', { hasText: 'Withdrawal sent.' }).waitFor();
    assert.equal(tron.broadcast.length, 1);
    const type = Buffer.from('type.googleapis.com/protocol.TriggerSmartContract').toString('hex');
    assert.ok(tron.broadcast[0].includes(type));
    const row = page.locator('[data-test=history] tbody tr', { hasText: 'Withdraw' });
    await row.waitFor();
    assert.match(await row.innerText(), /USDT-TRC20/);
  });

  test('TRX to an address without an account names the activation burn', async () => {
    tron.known.delete(TRON_ADDRESS);
    await page.selectOption('[data-test=wd-asset]', 'TRX');
    await page.locator('[data-test=wd-pct]').fill('20');
    await page.selectOption('[data-test=wd-destination]', { index: 1 });
    await page
      .locator('[data-test=wd-estimate]', {
        hasText: 'The destination is a new Tron account: activating it burns 1.1 TRX more.',
      })
      .waitFor();
    // The first withdrawal's notice is gone before this one is sent.
    await page.locator('.p-toast-message').first().waitFor({ state: 'detached' });
    await page.fill('[data-test=wd-pass]', PASSPHRASE);
    await page.click('[data-test=withdraw-button]');
    await page.locator('.p-toast-message', { hasText: 'Withdrawal sent.' }).waitFor();
    assert.equal(tron.broadcast.length, 2);
    const transfer = Buffer.from('type.googleapis.com/protocol.TransferContract').toString('hex');
    assert.ok(tron.broadcast[1].includes(transfer));
  });
});

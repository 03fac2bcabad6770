// The Float wallet in Chromium against the real engine: creating it and confirming the words,
// linking a Ledger Ethereum address through the desktop bridge (a fake Ledger that signs with a
// known key), a link refused for a bad signature, a withdrawal refused while no chain node is set, and
// one sent through a local Ethereum JSON-RPC node once it is set and the vault knows a dollar price.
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
import { api, createVault, ENGINE_ORIGIN, signInToken, startEngine } from './engine.mjs';

const EMAIL = 'float@brevant.test';
const PASSWORD = 'Float-Hot-Wallet-9';
const PASSPHRASE = 'five words make a passphrase';
// Private key 1: its Ethereum address is the well-known one of the generator point.
const KEY = new Uint8Array(32);
KEY[31] = 1;
const ETH_ADDRESS = '0x7E5F4552091A69125d5DfCb7b8C2659029395Bdf';
const BTC_ADDRESS = 'bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4';

const ascii = (text) => Array.from(new TextEncoder().encode(text));
const varint = (n) => (n < 0xfd ? [n] : [0xfd, n & 0xff, n >> 8]);

/** The Bitcoin Legacy app of the same Ledger: its public key, address and message signing APDUs. */
function fakeBitcoinApp() {
  let message = [];
  let expected = 0;
  return (apdu) => {
    const [cla, ins, p1] = apdu;
    const data = apdu.slice(5);
    if (cla === 0xb0 && ins === 0x01) {
      const name = ascii('Bitcoin Legacy');
      const version = ascii('2.0.0');
      return [1, name.length, ...name, version.length, ...version, 1, 0, 0x90, 0x00];
    }
    if (ins === 0x40) {
      const pub = Array.from(secp256k1.getPublicKey(KEY, true));
      const address = ascii(BTC_ADDRESS);
      return [pub.length, ...pub, address.length, ...address, ...new Array(32).fill(7), 0x90, 0x00];
    }
    if (ins === 0x4e && p1 === 0x00) {
      if (apdu[3] === 0x01) {
        const levels = data[0];
        const at = 1 + levels * 4;
        expected = (data[at] << 8) | data[at + 1];
        message = data.slice(at + 2);
      } else {
        message.push(...data);
      }
      return [0x90, 0x00];
    }
    if (ins === 0x4e && p1 === 0x80) {
      assert.equal(message.length, expected);
      const magic = ascii('Bitcoin Signed Message:\n');
      const framed = Uint8Array.from([
        ...varint(magic.length),
        ...magic,
        ...varint(message.length),
        ...message,
      ]);
      const signature = secp256k1.sign(sha256(sha256(framed)), KEY);
      const der = Array.from(signature.toDERRawBytes());
      // The app answers the DER signature with the key's parity in its first byte.
      der[0] = 0x30 + signature.recovery;
      return [...der, 0x90, 0x00];
    }
    return null;
  };
}

/** The Ethereum app of a Ledger holding KEY, answering raw APDUs the way the app does. */
function fakeEthereumApp() {
  let stream = [];
  return (apdu) => {
    const [, ins, p1] = apdu;
    const data = apdu.slice(5);
    if (ins === 0x02) {
      const pub = Array.from(secp256k1.getPublicKey(KEY, false));
      const address = Array.from(new TextEncoder().encode(ETH_ADDRESS.slice(2)));
      return [65, ...pub, 40, ...address, 0x90, 0x00];
    }
    if (ins === 0x08) {
      if (p1 === 0x00) stream = [];
      stream.push(...data);
      const pathLength = 1 + stream[0] * 4;
      if (stream.length < pathLength + 4) return [0x90, 0x00];
      const size = new DataView(Uint8Array.from(stream).buffer).getUint32(pathLength);
      if (stream.length < pathLength + 4 + size) return [0x90, 0x00];
      const message = Uint8Array.from(stream.slice(pathLength + 4));
      const prefix = new TextEncoder().encode(`\x19Ethereum Signed Message:\n${message.length}`);
      const digest = keccak_256(Uint8Array.from([...prefix, ...message]));
      const signature = secp256k1.sign(digest, KEY);
      const bytes = signature.toCompactRawBytes();
      return [27 + signature.recovery, ...bytes, 0x90, 0x00];
    }
    return null;
  };
}

/** An Ethereum JSON-RPC node holding 1 ETH for every account; it records what is broadcast. */
function fakeEthereumNode() {
  const broadcast = [];
  const results = {
    eth_chainId: '0x1',
    eth_getTransactionCount: '0x0',
    eth_getBalance: '0xde0b6b3a7640000',
    eth_maxPriorityFeePerGas: '0x3b9aca00',
    eth_getBlockByNumber: { number: '0x10', baseFeePerGas: '0x4a817c800' },
  };
  const server = createServer((req, res) => {
    let body = '';
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => {
      const call = JSON.parse(body);
      let result = results[call.method];
      if (call.method === 'eth_sendRawTransaction') {
        broadcast.push(call.params[0]);
        result = '0x' + Buffer.from(keccak_256(Buffer.from(call.params[0].slice(2), 'hex'))).toString('hex');
      }
      res.setHeader('Content-Type', 'application/json');
      res.end(JSON.stringify({ jsonrpc: '2.0', id: call.id, result }));
    });
  });
  return { server, broadcast };
}

describe('float wallet', () => {
  let engine;
  let browser;
  let page;
  let vaultDir;
  let words = [];
  let deviceConnected = true;
  let ethNode;

  before(async () => {
    vaultDir = mkdtempSync(join(tmpdir(), 'brevant-e2e-float-'));
    const path = join(vaultDir, 'float.sqlite');
    engine = await startEngine({ args: ['--vault', join(vaultDir, 'server.sqlite')] });
    await createVault(path, EMAIL, PASSWORD);
    browser = await launchBrowser();
    page = await openPage(browser, { acceptDialogs: true });
    const apps = [fakeBitcoinApp(), fakeEthereumApp()];
    const device = (apdu) => apps.map((app) => app(apdu)).find((answer) => answer) ?? [0x6d, 0x00];
    await page.exposeFunction('__fakeLedger', (name, args) => {
      // The host's own sentence when no device answers.
      if (name === 'ledger_open' && !deviceConnected)
        throw new Error('No Ledger found. Connect it over USB, unlock it and open the app.');
      if (name === 'ledger_open' || name === 'ledger_close') return null;
      if (name === 'ledger_exchange') return device(args.apdu);
      throw new Error(`${name} is not a Ledger command`);
    });
    await signIn(page, EMAIL, PASSWORD);
    await page.waitForURL(/#\/config\/wallets$/);
    // The page reaches the Ledger through the desktop host's bridge, as inside the host without WebHID.
    await page.evaluate(() => {
      delete Navigator.prototype.hid;
      window.__BREVANT__ = {
        invoke: (name, args) => window.__fakeLedger(name, args ?? null),
        listen: () => () => {},
      };
    });
  });

  after(async () => {
    ethNode?.server.close();
    await browser?.close();
    await engine?.stop();
    if (vaultDir) rmSync(vaultDir, { recursive: true, force: true });
  });

  test('creating the float shows 24 words once and asks three of them back', async () => {
    await page.evaluate(() => (location.hash = '#/crypto/float'));
    await page.locator('[data-test=float-wizard]').waitFor();
    await page.fill('[data-test=create-pass]', PASSPHRASE);
    await page.fill('[data-test=create-pass2]', PASSPHRASE + ' typo');
    await page.click('[data-test=create]');
    await page.locator('.p-toast-message', { hasText: 'The two passphrases do not match.' }).waitFor();
    await page.fill('[data-test=create-pass2]', PASSPHRASE);
    await page.click('[data-test=create]');
    const list = page.locator('[data-test=words] li');
    await list.first().waitFor();
    words = (await list.allTextContents()).map((w) => w.trim());
    assert.equal(words.length, 24);
    await page.click('[data-test=words-written]');

    const fields = page.locator('[data-test^=confirm-]');
    await fields.first().waitFor();
    const positions = await fields.evaluateAll((inputs) =>
      inputs.map((i) => Number(i.dataset.test.slice(8))),
    );
    assert.equal(positions.length, 3);
    // A wrong word keeps the step; the right ones, in any case and spacing, pass.
    await page.fill(`[data-test=confirm-${positions[0]}]`, 'wrongword');
    await page.click('[data-test=confirm]');
    await page
      .locator('.p-toast-message', { hasText: 'A word does not match. Check your paper backup.' })
      .waitFor();
    for (const n of positions) await page.fill(`[data-test=confirm-${n}]`, ` ${words[n - 1].toUpperCase()} `);
    await page.click('[data-test=confirm]');
    await page.locator('[data-test=linked-eth]', { hasText: 'not linked yet' }).waitFor();
    // The words are gone from the page.
    assert.equal(await page.locator('[data-test=words]').count(), 0);
  });

  test('the wizard links the Ledger Ethereum address after the device signs the proof', async () => {
    await page.fill('[data-test=ledger-pass]', PASSPHRASE);
    await page.click('[data-test=link-ETH]');
    // (Parameters sit in Unicode isolates, so the address is matched on its own.)
    await page.locator('.p-toast-message', { hasText: ETH_ADDRESS }).waitFor();
    await page.locator('[data-test=linked-eth]', { hasText: 'Ethereum: linked' }).waitFor();
    await page.click('[data-test=finish]');
    await page.locator('[data-test=addresses]').waitFor();
    const eth = (await page.locator('[data-test=eth-address]').textContent()).trim();
    assert.match(eth, /^••••••[0-9a-fA-F]{4}$/);
    await page.click('[data-test=toggle-addresses]');
    // The page shows the whole address on its next render.
    await page.locator('[data-test=eth-address]', { hasText: /^\s*0x[0-9a-fA-F]{40}\s*$/ }).waitFor();
    assert.match((await page.locator('[data-test=btc-address]').textContent()).trim(), /^bc1q/);
  });

  test('a signature that does not belong to the address is refused and nothing is added', async () => {
    await page.click('[data-test=open-linked]');
    const popup = page.locator('[data-test=linked-addresses]');
    await popup.waitFor();
    await popup.locator('[data-test=entry-status]', { hasText: 'Active' }).waitFor();
    await popup.locator('[data-test=add-chain]').selectOption({ label: 'ETH' });
    await popup.locator('[data-test=add-address]').fill('0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed');
    await popup.locator('[data-test=get-message]').click();
    await popup.locator('[data-test=proof-message]', { hasText: 'Brevant float allowlist' }).waitFor();
    await popup.locator('[data-test=add-signature]').fill('0x' + '11'.repeat(64) + '1b');
    await popup.locator('[data-test=add-pass]').fill(PASSPHRASE);
    await popup.locator('[data-test=add-address-button]').click();
    await page
      .locator('.p-toast-message', { hasText: 'The signature does not belong to this address.' })
      .waitFor();
    // The held message is dropped: a new one must be asked for.
    await popup.locator('[data-test=proof-message]').waitFor({ state: 'detached' });
    assert.equal(await popup.locator('[data-test=allowlist] tbody tr').count(), 1);

    // Without a device the host's sentence reaches the user unchanged.
    deviceConnected = false;
    await popup.locator('[data-test=ledger-pass]').fill(PASSPHRASE);
    await popup.locator('[data-test=link-BTC]').click();
    await page
      .locator('.p-toast-message', {
        hasText: 'No Ledger found. Connect it over USB, unlock it and open the app.',
      })
      .waitFor();
    deviceConnected = true;

    // With the device, the Bitcoin app's signed message links its native segwit address.
    await popup.locator('[data-test=link-BTC]').click();
    await page.locator('.p-toast-message', { hasText: BTC_ADDRESS }).waitFor();
    await popup.locator('[data-test=allowlist] tbody tr', { hasText: 'Ledger Bitcoin #0' }).waitFor();
    await page.locator('.p-dialog-close-button').click();
  });

  test('a withdrawal to the linked address says plainly that no node is set', async () => {
    await page.locator('[data-test=linked-addresses]').waitFor({ state: 'detached' });
    await page.selectOption('[data-test=wd-asset]', 'ETH');
    await page
      .locator('[data-test=wd-destination] option', { hasText: 'Ledger Ethereum #0' })
      .waitFor({ state: 'attached' });
    await page.selectOption('[data-test=wd-destination]', { index: 1 });
    await page.fill('[data-test=wd-pass]', PASSPHRASE);
    await page.click('[data-test=withdraw-button]');
    await page
      .locator('.p-toast-message', {
        hasText: /No .*ETH.* node is set for the float \(Settings, Float wallet\), so nothing can be sent\./,
      })
      .waitFor();
    assert.equal(await page.inputValue('[data-test=wd-pass]'), '');
    await page
      .locator('[data-test=float-warning]', { hasText: 'No blockchain node is set for the float' })
      .waitFor();
  });

  test('with a node set and a dollar price known, a withdrawal is signed, sent and listed', async () => {
    ethNode = fakeEthereumNode();
    await new Promise((resolve) => ethNode.server.listen(0, '127.0.0.1', resolve));
    const token = await signInToken(EMAIL, PASSWORD);
    const call = (method, path, body) =>
      fetch(ENGINE_ORIGIN + path, {
        method,
        headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
        body: JSON.stringify(body),
      });
    const url = `http://127.0.0.1:${ethNode.server.address().port}/`;
    assert.ok(
      (await call('PUT', '/api/settings', { Changes: [{ Key: 'FloatWallet.EthereumRpcUrl', Value: url }] }))
        .ok,
    );
    const rate = await call('POST', '/api/wallets/InsertObject/12', {
      Symbol: 'ETHUSD',
      C1: 'ETH',
      C2: 'USD',
      Ratebid: '2000',
      Rateask: '2001',
    });
    assert.ok(rate.ok, await rate.text());

    // The whole balance at $2000 would pass the default cap of $1000: refused in plain words.
    await page.click('[data-test=refresh]');
    await page.selectOption('[data-test=wd-asset]', 'ETH');
    await page.selectOption('[data-test=wd-destination]', { index: 1 });
    await page.fill('[data-test=wd-pass]', PASSPHRASE);
    await page.click('[data-test=withdraw-button]');
    await page.locator('.p-toast-message', { hasText: /would pass the daily cap of \$1000\.00/ }).waitFor();
    assert.equal(ethNode.broadcast.length, 0);

    // A quarter of it fits.
    await page.locator('[data-test=wd-pct]').fill('25');
    await page.selectOption('[data-test=wd-destination]', { index: 1 });
    await page.fill('[data-test=wd-pass]', PASSPHRASE);
    await page.click('[data-test=withdraw-button]');
    await page.locator('.p-toast-message', { hasText: 'Withdrawal sent.' }).waitFor();
    assert.equal(ethNode.broadcast.length, 1);
    assert.match(ethNode.broadcast[0], /^0x02f8/);
    const row = page.locator('[data-test=history] tbody tr', { hasText: 'Withdraw' });
    await row.waitFor();
    assert.match(await row.innerText(), /0\.25/);
  });
});

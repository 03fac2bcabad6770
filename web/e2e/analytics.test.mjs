// The analytics screens in Chromium against the real engine: a month of performance and a year of
// capital computed from the account balances of the vault, the simulation's refusals, and the
// investments pie.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { rmSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, openPage, signIn } from './browser.mjs';
import { api, ENGINE_ORIGIN, signedCall as call, signInToken, startOnSeededVault } from './engine.mjs';

const EMAIL = 'analyst@brevant.test';
const PASSWORD = 'Analyst-Daily-Series-4';

/** The positions a terminal leaves in the vault's "POSITIONS" property, written while the engine is
 * not holding the file open. */
function seedPositions(vault) {
  const positions = JSON.stringify({
    1: { Symbol: 'SPY', Role: 5, Value: 1200.5 },
    2: { Symbol: 'GLD', Role: 6, Value: '300.25' },
    3: { Symbol: 'EURUSD', Role: 1, Value: 999 },
  });
  const script = `
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("INSERT INTO settings (Propertyname, Value) VALUES ('POSITIONS', ?)", (sys.argv[2],))
db.commit()
`;
  execFileSync('python3', ['-c', script, vault, positions]);
}

/** A trading, a crypto and a euro checking account with balances around March 2025. */
async function seed(token) {
  const wallet = await call(token, 'POST', '/api/wallets/InsertObject/10', { Name: 'Home' });
  const account = (currency, type) =>
    call(token, 'POST', '/api/wallets/InsertObject/1', { WalletId: wallet, CurrencyId: currency, Typ: type });
  const trading = await account(1, 1);
  const crypto = await account(1, 3);
  const checking = await account(2, 0);
  await call(token, 'POST', '/api/wallets/InsertObject/12', {
    Symbol: 'EURUSD',
    C1: 'EUR',
    C2: 'USD',
    Ratebid: '1.1',
    Rateask: '1.1',
  });
  // The symbol that rates the euro, with two daily closes: 1.10 on 2 January and 1.21 from June.
  const euro = await call(token, 'POST', '/api/wallets/InsertObject/4', {
    Name: 'EURUSD',
    C1: 'EUR',
    C2: 'USD',
  });
  await call(token, 'POST', '/api/wallets/InsertObject/5', { MetaSymbolId: euro, Name: 'EURUSD' });
  const bars = [
    '<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<TICKVOL>\t<VOL>\t<SPREAD>',
    '2025.01.02\t00:00:00\t1.10\t1.10\t1.10\t1.10\t1\t0\t0',
    '2025.06.02\t00:00:00\t1.21\t1.21\t1.21\t1.21\t1\t0\t0',
  ].join('\r\n');
  const imported = await fetch(`${ENGINE_ORIGIN}/api/analytics/forecast/import?symbol=EURUSD&timeframe=D1`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${token}` },
    body: bars + '\r\n',
  });
  assert.ok(imported.status < 300, await imported.text());
  const state = (id, date, balance) =>
    call(token, 'PUT', '/api/wallets/Put', { AccountId: id, Date: date, Balance: balance });
  await state(trading, '2025-02-27T21:00:00Z', '1000');
  await state(crypto, '2025-02-27T21:00:00Z', '500.10');
  await state(checking, '2025-02-27T21:00:00Z', '100');
  await state(trading, '2025-03-01T21:00:00Z', '1012.35');
  await state(trading, '2025-03-05T21:00:00Z', '1002.35');
  await state(crypto, '2025-03-03T21:00:00Z', '450.10');
  await state(checking, '2025-03-03T18:00:00Z', '80');
}

describe('analytics screens', () => {
  let engine;
  let browser;
  let page;
  let vaultDir;

  before(async () => {
    ({ engine, folder: vaultDir } = await startOnSeededVault({
      prefix: 'brevant-e2e-analytics-',
      name: 'analytics.sqlite',
      email: EMAIL,
      password: PASSWORD,
      seed: seedPositions,
    }));
    const token = await signInToken(EMAIL, PASSWORD);
    await seed(token);
    browser = await launchBrowser();
    page = await openPage(browser, { viewport: { width: 1400, height: 1000 } });
    await signIn(page, EMAIL, PASSWORD);
    await page.waitForURL(/#\/config\/wallets$/);
  });

  after(async () => {
    await browser?.close();
    await engine?.stop();
    if (vaultDir) rmSync(vaultDir, { recursive: true, force: true });
  });

  test('a month of performance shows each pane with its gains, losses and result', async () => {
    await page.goto(`${ENGINE_ORIGIN}/#/stat/performance`);
    const month = page.locator('[data-test=performance-month]');
    await month.waitFor();
    await month.fill('2025-03');
    await month.dispatchEvent('change');
    const trading = page.locator('[data-test=pane-TradingChange]');
    await trading.locator('[data-test=gains]', { hasText: '12.35' }).waitFor();
    assert.equal((await trading.locator('[data-test=losses]').textContent()).trim(), '10.00');
    assert.equal((await trading.locator('[data-test=result]').textContent()).trim(), '2.35');
    const crypto = page.locator('[data-test=pane-CryptoChange]');
    assert.equal((await crypto.locator('[data-test=result]').textContent()).trim(), '-50.00');
    const checking = page.locator('[data-test=pane-CheckingChange]');
    // 20 EUR less at 1.1 USD.
    assert.equal((await checking.locator('[data-test=losses]').textContent()).trim(), '22.00');
    await page.locator('[data-test=pane-TradingChange] canvas').waitFor();
  });

  test('a year of capital ends at the last balance, and the simulation refuses USD', async () => {
    await page.goto(`${ENGINE_ORIGIN}/#/stat/capital`);
    await page.selectOption('[data-test=capital-year]', '2025');
    // 1002.35 + 450.10 + 80 × 1.1
    await page.locator('[data-test=capital-last]', { hasText: '1540.45 USD on 2025-12-31' }).waitFor();
    await page.locator('[data-test=capital-chart] canvas').waitFor();
    await page.selectOption('[data-test=simulation-currency]', 'USD');
    await page.click('[data-test=simulation-run]');
    await page
      .locator('.p-toast-message', {
        hasText: 'Capital is already measured in USD — simulating USD savings would draw two identical lines',
      })
      .waitFor();
    await page.selectOption('[data-test=simulation-currency]', 'EUR');
    await page
      .locator('[data-test=simulation-symbol] option', { hasText: 'EURUSD' })
      .waitFor({ state: 'attached' });
    await page.selectOption('[data-test=simulation-year]', '2025');
    await page.click('[data-test=simulation-run]');
    // 1540.45 × (1 − 0.25 + 0.25 × 1.21 ÷ 1.10)
    await page
      .locator('[data-test=simulation-last]', {
        hasText: 'Simulated balance on 2025-12-31: 1578.96 USD (real 1540.45 USD)',
      })
      .waitFor();
    await page.locator('[data-test=capital-simulation] canvas').waitFor();
  });

  test('a currency without a symbol that rates it says how to add one', async () => {
    await page.selectOption('[data-test=simulation-currency]', 'GBP');
    await page.locator('.p-toast-message', { hasText: 'No symbols are configured for GBP.' }).waitFor();
    await page.click('[data-test=simulation-run]');
    await page
      .locator('.p-toast-message', { hasText: 'Select the symbol that supplies GBP rates' })
      .waitFor();
  });

  test('the investments pie sums long and short positions', async () => {
    await page.goto(`${ENGINE_ORIGIN}/#/stat/investments`);
    await page.locator('[data-test=investments-page] canvas').waitFor();
    await page.locator('[data-test=investments-total]', { hasText: '1500.75' }).waitFor();
  });

  test('a year before any balance says there is no capital data', async () => {
    await page.goto(`${ENGINE_ORIGIN}/#/stat/capital`);
    await page.selectOption('[data-test=capital-year]', '2016');
    await page.locator('[data-test=capital-empty]').waitFor();
  });
});

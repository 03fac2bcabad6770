// The "In the Game" market scan in Chromium against the real engine and the local HTTPS stand-in of
// the exchange (engine/tests/integration/fake_kucoin.py) listing a coin in each situation: the
// options kept in the browser, a scan run and polled until it finishes, the phases and the held
// coin in the table, sorting, and the text copied for an AI chat.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, openPage, signIn } from './browser.mjs';
import { startFakeExchange, trustedStandIn } from './fake-exchange.mjs';
import { api, createVault, ENGINE_ORIGIN, signedCall as call, signInToken, startEngine } from './engine.mjs';

const EMAIL = 'scan@brevant.test';
const PASSWORD = 'Market-Scan-Pass-9';

describe('market scan', () => {
  let fake;
  let engine;
  let browser;
  let page;
  const errors = [];

  before(async () => {
    fake = await trustedStandIn('brevant-e2e-scan-', (folder) => startFakeExchange(folder, '--scan-coins'));
    engine = await startEngine();
    const path = join(engine.dataDir, 'vaults', 'scan.sqlite');
    await createVault(path, EMAIL, PASSWORD);
    const token = await signInToken(EMAIL, PASSWORD);
    // Public market data needs only the addresses.
    await call(token, 'PUT', '/api/settings', { Changes: fake.changes.slice(0, 2) });
    const sol = await call(token, 'POST', '/api/wallets/InsertObject/4', { Name: 'SOL', C1: 'SOL', Typ: 4 });
    const symbol = await call(token, 'POST', '/api/wallets/InsertObject/5', {
      MetasymbolId: sol,
      Name: 'SOLUSDT',
    });
    await call(token, 'POST', '/api/wallets/InsertObject/26', { SymbolId: symbol, CurrentVolume: '4' });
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

  test('options are bounded and kept in the browser', async () => {
    await page.goto(`${ENGINE_ORIGIN}/#/stat/portfolio`);
    await page.click('[data-test=open-scan]');
    await page.locator('[data-test=scan-status]', { hasText: 'No market scan has run yet.' }).waitFor();
    assert.equal(await page.locator('[data-test=scan-unavailable]').count(), 0);
    const coins = page.locator('[data-test=scan-option-UniverseSize]');
    assert.equal(await coins.inputValue(), '30');
    await coins.fill('500');
    await coins.press('Tab');
    assert.equal(await coins.inputValue(), '60');
    await coins.fill('5');
    await coins.press('Tab');
    // The trending slots follow the coins down.
    assert.equal(await page.inputValue('[data-test=scan-option-TrendingSlots]'), '5');
    const stored = await page.evaluate(() => localStorage.getItem('portfolio.marketScan.options'));
    assert.deepEqual(JSON.parse(stored), { UniverseSize: 5 });
    await page.click('[data-test=scan-reset]');
    assert.equal(await coins.inputValue(), '30');
    assert.equal(await page.evaluate(() => localStorage.getItem('portfolio.marketScan.options')), null);
  });

  test('a scan runs, shows the phases and the held coin, and sorts', async () => {
    await page.fill('[data-test=scan-option-UniverseSize]', '6');
    await page.press('[data-test=scan-option-UniverseSize]', 'Tab');
    await page.click('[data-test=scan-run]');
    await page.locator('.p-toast', { hasText: 'Market scan queued' }).waitFor();
    const sol = page.locator('[data-test=scan-row-SOL]');
    await sol.waitFor({ timeout: 20000 });
    await page.locator('[data-test=scan-status]', { hasText: 'status done' }).waitFor();
    await page
      .locator('[data-test=scan-note]', {
        hasText:
          'Scanned 6 coins. No trending source is configured, so the trending slots went to the most traded coins.',
      })
      .waitFor();
    const phase = async (s) =>
      (await page.locator(`[data-test=scan-row-${s}] [data-test=scan-phase]`).textContent()).trim();
    assert.equal(await phase('SOL'), 'A');
    assert.equal(await phase('NEAR'), 'B');
    assert.equal(await phase('PEPE'), 'C');
    assert.equal(await phase('DOT'), '–');
    assert.equal(await sol.locator('[data-test=scan-held]').count(), 1);
    assert.equal(await page.locator('[data-test=scan-row-NEAR] [data-test=scan-held]').count(), 0);
    assert.match(await page.locator('[data-test=scan-row-PEPE]').innerText(), /hot funding 0\.100%/);
    assert.match(await sol.innerText(), /OI\/Vol 2\.00/);

    const order = async () =>
      (await page.locator('[data-test=scan-rows] tbody tr .symbol').allTextContents()).map((t) => t.trim());
    const byScore = await order();
    const scores = (await page.locator('[data-test=scan-score]').allTextContents()).map(Number);
    assert.deepEqual(
      scores,
      [...scores].sort((a, b) => b - a),
    );
    // The table is drawn again on the next frame after a click.
    const shows = async (expected) => {
      for (let i = 0; i < 50 && JSON.stringify(await order()) !== JSON.stringify(expected); i++)
        await page.waitForTimeout(100);
      assert.deepEqual(await order(), expected);
    };
    await page.click('[data-test=sort-symbol]');
    await shows([...byScore].sort());
    await page.click('[data-test=sort-symbol]');
    await shows([...byScore].sort().reverse());
  });

  test('"Copy for AI" writes the scan as text', async () => {
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: ENGINE_ORIGIN });
    await page.click('[data-test=scan-copy]');
    await page.locator('.p-toast', { hasText: 'Market scan copied to clipboard' }).waitFor();
    const lines = (await page.evaluate(() => navigator.clipboard.readText())).split('\n');
    assert.equal(lines[0], 'BREVANT "IN THE GAME" MARKET SCAN (Kucoin)');
    assert.match(lines[1], /^Scanned: .+ · status done$/);
    assert.equal(lines[2], 'Crypto Fear & Greed: n/a');
    assert.match(lines[3], /^Phases: A = accumulation, B = ignition/);
    assert.match(lines[6], /^Symbol \| Held \| Phase \| Score \| Price/);
    const solLine = lines.find((l) => l.startsWith('SOL | '));
    assert.match(
      solLine,
      /^SOL \| HELD \| A \| \d+ \| 150\.45\d* \| \+1\.0% \| \+0\.1% \| 1\.30 \| 0 \| OI\/Vol 2\.00 \| \+0\.010% \|/,
    );
    const scores = lines
      .slice(8)
      .filter(Boolean)
      .map((l) => Number(l.split(' | ')[3]));
    assert.equal(scores.length, 6);
    assert.deepEqual(
      scores,
      [...scores].sort((a, b) => b - a),
    );
    assert.deepEqual(errors, []);
  });
});

// Trading records in Chromium against the real engine: an account history file imported on the
// deals screen, the "1 Month" positions with their metrics line, and the CSV export imported again
// without duplicates.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser } from './browser.mjs';
import { api, ENGINE_ORIGIN, startEngine } from './engine.mjs';

const EMAIL = 'trader@brevant.test';
const PASSWORD = 'Trader-Closed-Positions-5';

function seedAccount(vault) {
  const script = `
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("INSERT INTO wallet (Id, Name, Shortname) VALUES (1, 'Broker', 'br')")
db.execute("INSERT INTO account (Id, WalletId, Description, Number, Typ) VALUES (1, 1, 'Demo hedge', 0, 1)")
db.commit()
`;
  execFileSync('python3', ['-c', script, vault]);
}

const day = () => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};

/** Three closed trades of today in the deals history's positions form. */
function positionsCsv() {
  const t = day();
  return (
    '"PositionId","Account","Broker","Symbol","Type","Lots","OpenTime","OpenPrice","CloseTime","ClosePrice",' +
    '"Duration","Profit","Commission","Swap","Fee","NetProfit","CloseReason","Magic","Comment"\r\n' +
    `"7001","555","Demo","EURUSD","BUY",0.1,"${t}T00:10:00",1.1,"${t}T00:20:00",1.101,"10m",12.5,-0.5,0,0,12,"","",""\r\n` +
    `"7002","555","Demo","XAUUSD","SELL",0.2,"${t}T00:10:00",2300,"${t}T00:40:00",2301,"30m",-20,-1,0,0,-21,"","",""\r\n` +
    `"7003","555","Demo","EURUSD","BUY",0.3,"${t}T00:15:00",1.1,"${t}T00:45:00",1.102,"30m",33,0,0,0,33,"","",""\r\n`
  );
}

describe('trading records', () => {
  let engine;
  let browser;
  let page;
  let dir;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'brevant-e2e-trading-'));
    const path = join(dir, 'trading.sqlite');
    const server = ['--vault', join(dir, 'server.sqlite')];
    engine = await startEngine({ args: server });
    const created = await api('POST', '/api/vault/CreateVault', {
      path,
      secured: false,
      email: EMAIL,
      cred: PASSWORD,
    });
    assert.ok(created.status < 300, created.text);
    await engine.stop();
    seedAccount(path);
    engine = await startEngine({ args: server });
    const opened = await api('POST', '/api/vault/SwitchVault', { path, pwd: null });
    assert.ok(opened.status < 300, opened.text);
    browser = await launchBrowser();
    page = await browser.newPage({ viewport: { width: 1400, height: 900 }, acceptDownloads: true });
    page.on('pageerror', (error) => console.error('[page error]', error.message));
    await page.goto(`${ENGINE_ORIGIN}/#/login`);
    await page.fill('#login-email', EMAIL);
    await page.fill('#login-password', PASSWORD);
    await page.click('button[type=submit]');
    await page.waitForURL(/#\/config\/wallets$/);
  });

  after(async () => {
    await browser?.close();
    await engine?.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  async function importFile(file) {
    await page
      .locator('[data-test=import-account] option', { hasText: 'Demo hedge' })
      .waitFor({ state: 'attached' });
    await page.setInputFiles('[data-test=import-file]', file);
    await page.click('[data-test=import-run] button');
    return page.locator('[data-test=import-result]');
  }

  test('an imported history shows in "1 Month" with its metrics, and its CSV export imports without duplicates', async () => {
    const file = join(dir, 'positions.csv');
    writeFileSync(file, positionsCsv());
    await page.goto(`${ENGINE_ORIGIN}/#/config/deals`);
    await page.locator('[data-test=deals-screen]').waitFor();
    assert.equal(await page.getAttribute('[data-period=month]', 'class').then((c) => /active/.test(c)), true);
    await page.click('[data-test=import-toggle] button');
    const result = await importFile(file);
    await result.filter({ hasText: 'positions added: 3' }).waitFor();

    const grid = page.locator('[data-test=positions-grid] tbody tr');
    await grid.nth(2).waitFor();
    assert.equal(await grid.count(), 3);
    assert.equal((await page.textContent('[data-test=m-trades]')).trim(), '3');
    assert.equal((await page.textContent('[data-test=m-net]')).trim(), '24.00');
    // 45 won against 21 lost.
    assert.equal((await page.textContent('[data-test=m-pf]')).trim(), '2.14');
    assert.equal((await page.textContent('[data-test=m-wl]')).replace(/\s+/g, ' ').trim(), '2 / 1 / 0');
    assert.equal((await page.textContent('[data-test=m-winrate]')).trim(), '66.67%');

    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.click('[data-test=export-csv] button'),
    ]);
    assert.match(download.suggestedFilename(), /^Positions_History_1Month_\d{4}-\d{2}-\d{2}\.csv$/);
    const exported = join(dir, download.suggestedFilename());
    await download.saveAs(exported);
    const text = readFileSync(exported, 'utf8');
    assert.ok(text.startsWith('"PositionId","Account","Broker","Symbol","Type","Lots"'), text.slice(0, 80));
    assert.ok(text.includes('\r\n'));

    const again = await importFile(exported);
    await again.filter({ hasText: 'positions added: 0, duplicates left out: 3' }).waitFor();
    assert.equal(await grid.count(), 3);

    // Only the buys, then reset back to everything.
    await page.selectOption('[data-test=filter-direction]', 'buy');
    assert.equal((await page.textContent('[data-test=m-trades]')).trim(), '2');
    await page.click('[data-test=filter-reset] button');
    await page.locator('[data-test=m-trades]', { hasText: '3' }).waitFor();
  });
});

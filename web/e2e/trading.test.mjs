// Trading records in Chromium against the real engine: an account history file imported on the
// deals screen, the "1 Month" positions with their metrics line, and the CSV export imported again
// without duplicates.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, openPage, signIn } from './browser.mjs';
import { ENGINE_ORIGIN, startOnSeededVault } from './engine.mjs';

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

/** A netting account's history report of today, as the terminal writes it: one half closed, one open. */
function nettingReport() {
  const d = new Date();
  const t = `${d.getFullYear()}.${String(d.getMonth() + 1).padStart(2, '0')}.${String(d.getDate()).padStart(2, '0')}`;
  const html = `<!DOCTYPE html PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN">
<html><head><title>1234567: Demo Trader - Trade History Report</title><meta name="generator" content="client terminal"></head>
<body><div align="center"><table cellspacing="1" cellpadding="3" border="0">
<tr align="left"><th colspan="4">Name:</th><th colspan="10"><b>Demo Trader</b></th></tr>
<tr align="left"><th colspan="4">Account:</th><th colspan="10"><b>1234567&nbsp;(USD,&nbsp;Broker-Server,&nbsp;real,&nbsp;Netting)</b></th></tr>
<tr align="left"><th colspan="4">Company:</th><th colspan="10"><b>Broker Ltd.</b></th></tr>
<tr align="left"><th colspan="4">Date:</th><th colspan="10"><b>${t} 18:30</b></th></tr>
<tr align="center"><th colspan="14"><div><b>Positions</b></div></th></tr>
<tr align="center" bgcolor="#E5F0FC"><td>Time</td><td>Position</td><td>Symbol</td><td>Type</td><td>Volume</td><td>Price</td><td>S / L</td><td>T / P</td><td>Time</td><td>Price</td><td>Commission</td><td>Swap</td><td colspan="2">Profit</td></tr>
<tr><td>${t} 09:00:00</td><td>501</td><td>XAUUSD</td><td>buy</td><td class="hidden" colspan="8">scalp</td><td class="">0.5</td><td class="">2 301.50</td><td class="">2 290.00</td><td class=""></td><td class="">${t} 15:45:10</td><td class="">2 310.25</td><td class="">-3.50</td><td class="">0.00</td><td colspan="2">437.50</td></tr>
<tr align="center"><th colspan="14"><div><b>Orders</b></div></th></tr>
<tr align="center" bgcolor="#E5F0FC"><td>Open Time</td><td>Order</td><td>Symbol</td><td>Type</td><td>Volume</td><td>Price</td><td>S / L</td><td>T / P</td><td>Time</td><td colspan="2">State</td><td colspan="3">Comment</td></tr>
<tr><td>${t} 09:00:00</td><td>501</td><td>XAUUSD</td><td>buy</td><td>1 / 1</td><td>2 301.50</td><td>2 290.00</td><td></td><td>${t} 09:00:00</td><td colspan="2">filled</td><td colspan="3">scalp</td></tr>
<tr><td>${t} 15:45:10</td><td>502</td><td>XAUUSD</td><td>sell</td><td>0.5 / 0.5</td><td>2 310.25</td><td></td><td></td><td>${t} 15:45:10</td><td colspan="2">filled</td><td colspan="3"></td></tr>
<tr align="center"><th colspan="14"><div><b>Deals</b></div></th></tr>
<tr align="center" bgcolor="#E5F0FC"><td>Time</td><td>Deal</td><td>Symbol</td><td>Type</td><td>Direction</td><td>Volume</td><td>Price</td><td>Order</td><td class="hidden">Cost</td><td>Commission</td><td>Fee</td><td>Swap</td><td>Profit</td><td>Balance</td><td>Comment</td></tr>
<tr><td>${t} 08:00:00</td><td>900</td><td></td><td>balance</td><td></td><td></td><td></td><td></td><td class="hidden"></td><td>0.00</td><td>0.00</td><td>0.00</td><td>5 000.00</td><td>5 000.00</td><td>Deposit</td></tr>
<tr><td>${t} 09:00:00</td><td>901</td><td>XAUUSD</td><td>buy</td><td>in</td><td>1</td><td>2 301.50</td><td>501</td><td class="hidden"></td><td>-3.50</td><td>0.00</td><td>0.00</td><td>0.00</td><td>4 996.50</td><td>scalp</td></tr>
<tr><td>${t} 15:45:10</td><td>902</td><td>XAUUSD</td><td>sell</td><td>out</td><td>0.5</td><td>2 310.25</td><td>502</td><td class="hidden"></td><td>0.00</td><td>-0.25</td><td>0.00</td><td>437.50</td><td>5 433.75</td><td></td></tr>
<tr align="right"><td colspan="8"></td><td><b>-3.50</b></td><td><b>-0.25</b></td><td><b>0.00</b></td><td><b>5 437.50</b></td><td><b>5 433.75</b></td><td></td></tr>
<tr align="center"><th colspan="14"><div><b>Open Positions</b></div></th></tr>
<tr align="center" bgcolor="#E5F0FC"><td>Time</td><td>Position</td><td>Symbol</td><td>Type</td><td>Volume</td><td>Price</td><td>S / L</td><td>T / P</td><td>Market Price</td><td>Swap</td><td>Profit</td><td colspan="3">Comment</td></tr>
<tr><td>${t} 09:00:00</td><td>501</td><td>XAUUSD</td><td>buy</td><td>0.5</td><td>2 301.50</td><td>2 290.00</td><td></td><td>2 305.00</td><td>-1.20</td><td>175.00</td><td colspan="3">scalp</td></tr>
</table></div></body></html>
`;
  return Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(html, 'utf16le')]);
}

describe('trading records', () => {
  let engine;
  let browser;
  let page;
  let dir;

  before(async () => {
    ({ engine, folder: dir } = await startOnSeededVault({
      prefix: 'brevant-e2e-trading-',
      name: 'trading.sqlite',
      email: EMAIL,
      password: PASSWORD,
      seed: seedAccount,
    }));
    browser = await launchBrowser();
    page = await openPage(browser, { acceptDownloads: true });
    await signIn(page, EMAIL, PASSWORD);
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
  test("the dashboard shows the open position from the hub, today's closed trades and the account", async () => {
    const file = join(dir, 'ReportHistory-1234567.html');
    writeFileSync(file, nettingReport());
    // Still on the deals screen with the import panel open.
    await page.locator('[data-test=history-import]').waitFor();
    const result = await importFile(file);
    await result.filter({ hasText: 'positions added: 1' }).waitFor();

    await page.goto(`${ENGINE_ORIGIN}/#/dashboard`);
    const open = page.locator('[data-test=open-grid] tr[data-ticket="501"]');
    await open.waitFor();
    assert.match(await open.textContent(), /XAUUSD/);
    assert.match(await open.textContent(), /175\.00/);
    // Three trades of the CSV and the half closed in the report.
    await page.locator('[data-test=today-positions] tbody tr').nth(3).waitFor();
    await page.locator('[data-test=accounts-today] tr[data-account="1"]', { hasText: '5433.75' }).waitFor();
    await page.locator('[data-test=tile-trading]', { hasText: '433.75' }).waitFor();
    await page.click('[data-test=exposure-table-view]');
    await page.locator('[data-test=exposure-table] tbody tr', { hasText: 'XAUUSD' }).waitFor();

    await page.click('[data-test=dashboard-refresh] button');
    await page.locator('.p-toast-message', { hasText: 'No trading terminal is connected' }).waitFor();
  });
  test('the instruments screen charts the net profit per symbol of the statistics period', async () => {
    await page.goto(`${ENGINE_ORIGIN}/#/stat/symbols`);
    await page.locator('[data-test=instruments-period]', { hasText: '365' }).waitFor();
    // "Selected Symbols" keeps the symbols of the symbol table, which has none here.
    await page.locator('[data-test=instruments-screen] .empty').waitFor();
    await page.selectOption('[data-test=instruments-option]', { index: 0 });
    const rows = page.locator('[data-test=instruments-grid] tbody tr');
    await rows.nth(1).waitFor();
    // EURUSD: 12 + 33 from the CSV; XAUUSD: -21 from the CSV and 437.50 - 3.50 closed in the report.
    const cells = [];
    for (let i = 0; i < (await rows.count()); i++)
      cells.push((await rows.nth(i).locator('td').allTextContents()).map((t) => t.trim()));
    assert.deepEqual(cells, [
      ['XAUUSD', '2', '413.00'],
      ['EURUSD', '2', '45.00'],
    ]);
    await page.locator('[data-test=instruments-chart] canvas').waitFor();
  });
  test('a skipped row and a refused file read in the language of the screen', async () => {
    const t = day();
    const file = join(dir, 'positions-de.csv');
    writeFileSync(
      file,
      '"PositionId","Account","Broker","Symbol","Type","Lots","OpenTime","OpenPrice","CloseTime","ClosePrice",' +
        '"Duration","Profit","Commission","Swap","Fee","NetProfit","CloseReason","Magic","Comment"\r\n' +
        `"7101","555","Demo","EURUSD","BUY",0.1,"${t}T01:10:00",1.1,"${t}T01:20:00",1.101,"10m",1,0,0,0,1,"","",""\r\n` +
        `"7102","555","Demo","EURUSD","BUY",viel,"${t}T01:10:00",1.1,"${t}T01:20:00",1.101,"10m",1,0,0,0,1,"","",""\r\n`,
    );
    await page.evaluate(() => localStorage.setItem('brevant-locale', 'de'));
    try {
      await page.goto(`${ENGINE_ORIGIN}/#/config/deals`);
      await page.reload();
      await page.locator('[data-test=deals-screen]').waitFor();
      await page.click('[data-test=import-toggle] button');
      await importFile(file);
      const problem = page.locator('[data-test=import-problem]');
      await problem.waitFor();
      // The column title and the value as the file wrote them, the sentence in German.
      const shown = (await problem.textContent()).replace(/[\u2068\u2069]/g, '').trim();
      assert.equal(shown, 'Zeile 3: Lots: „viel“ ist keine Zahl');

      const empty = join(dir, 'leer.csv');
      writeFileSync(empty, '');
      await importFile(empty);
      const toast = page.locator('.p-toast-message', { hasText: 'Die Datei ist leer.' });
      await toast.waitFor();
      assert.match(
        (await toast.textContent()).replace(/[\u2068\u2069]/g, ''),
        /leer\.csv: Die Datei ist leer\./,
      );
    } finally {
      await page.evaluate(() => localStorage.setItem('brevant-locale', 'en'));
    }
  });
});

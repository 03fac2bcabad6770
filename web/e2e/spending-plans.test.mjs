// Planning money ahead in Chromium against the real engine: a budget crossed past 80 % raises its
// alert, a monthly bill turns into its occurrence and its totals, and the report shows a range.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { rmSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, openPage, signIn } from './browser.mjs';
import { api, ENGINE_ORIGIN, signedCall, signInToken, startOnSeededVault } from './engine.mjs';

const EMAIL = 'plans@brevant.test';
const PASSWORD = 'Plans-Household-Books-3';

const pad = (n) => String(n).padStart(2, '0');
const now = new Date();
const MONTH = `${now.getFullYear()}-${pad(now.getMonth() + 1)}`;
const NEXT = (() => {
  const d = new Date(now.getFullYear(), now.getMonth() + 1, 1);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}`;
})();

describe('budgets, mandatory expenses and the spending report', () => {
  let engine;
  let browser;
  let page;
  let token;
  let vaultDir;
  const toast = (text) => page.locator('.p-toast-message', { hasText: text }).first().waitFor();

  before(async () => {
    ({ engine, folder: vaultDir } = await startOnSeededVault({
      prefix: 'brevant-e2e-plans-',
      name: 'plans.sqlite',
      email: EMAIL,
      password: PASSWORD,
      seed: (path) =>
        execFileSync('python3', [
          '-c',
          `import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("INSERT INTO wallet (Id, Name, Shortname) VALUES (1, 'Home', 'ho')")
db.execute("INSERT INTO account (Id, WalletId, Description, CurrencyId, Typ) VALUES (1, 1, 'Checking', 1, 0)")
db.commit()`,
          path,
        ]),
    }));
    token = await signInToken(EMAIL, PASSWORD);
    browser = await launchBrowser();
    page = await openPage(browser, { acceptDownloads: true, acceptDialogs: true });
    await signIn(page, EMAIL, PASSWORD);
    await page.waitForURL(/#\/config\/wallets$/);
  });

  after(async () => {
    await browser?.close();
    await engine?.stop();
    if (vaultDir) rmSync(vaultDir, { recursive: true, force: true });
  });

  test('a limit for every month, then a booking past 80 % raises the alert and turns the bar amber', async () => {
    await page.goto(`${ENGINE_ORIGIN}/#/spending/budgets`);
    const row = page.locator('[data-test=budget-table] tr', { hasText: 'Groceries' });
    await row.waitFor();
    assert.equal(await row.locator('[data-test=budget-every-month]').isChecked(), true);
    await row.locator('[data-test=budget-limit]').fill('100');
    await row.locator('[data-test=budget-save]').click();
    await toast('Budget saved');
    await page.locator('[data-test=budget-sums]', { hasText: 'Spent 0 of 100 USD budgeted' }).waitFor();
    // Saved as the default, so another month has it too.
    const later = await signedCall(token, 'GET', `/api/spending/budgets?month=${NEXT}`);
    assert.equal(later.find((r) => r.SystemKey === 'groceries').IsDefault, true);

    // A draft typed but not saved survives the reload that the booking below sets off.
    const eatingOut = page.locator('[data-test=budget-table] tr', { hasText: 'Eating out' });
    await eatingOut.locator('[data-test=budget-limit]').fill('40');

    await page.keyboard.press('Control+Shift+N');
    await page.locator('[data-test=quick-add]').waitFor();
    await page
      .locator('[data-test=qa-category] option', { hasText: 'Groceries' })
      .first()
      .waitFor({ state: 'attached' });
    await page.selectOption('[data-test=qa-category]', { label: 'Groceries' });
    await page.fill('[data-test=qa-payee]', 'Market Hall');
    await page.fill('[data-test=qa-amount]', '85');
    await page.press('[data-test=qa-amount]', 'Enter');
    await toast(`Budget warning: Groceries is at 85% (85.00 of 100.00 USD) in ${MONTH}`);
    await page.locator('[data-test=budget-sums]', { hasText: 'Spent 85 of 100 USD budgeted' }).waitFor();
    await row.locator('[data-test=budget-spent]', { hasText: '85.00' }).waitFor();
    const colour = await row
      .locator('[data-test=budget-bar]')
      .evaluate((el) => getComputedStyle(el).backgroundColor);
    assert.equal(colour, 'rgb(255, 193, 7)');
    assert.equal(await eatingOut.locator('[data-test=budget-limit]').inputValue(), '40');
  });

  test('a monthly bill paid today shows its next payment, its totals and its pending occurrence', async () => {
    await page.goto(`${ENGINE_ORIGIN}/#/spending/recurring`);
    await page.locator('[data-test=recurring-empty]').waitFor();
    await page.click('[data-test=recurring-add]');
    await page.locator('[data-test=recurring-editor]').waitFor();
    // The checks come in order: the name before the price.
    await page.click('[data-test=rec-save]');
    await toast('Enter a name');
    await page.fill('[data-test=rec-name]', 'Streaming');
    await page.fill('[data-test=rec-price]', '9.99');
    assert.equal(await page.inputValue('[data-test=rec-day]'), String(now.getDate()));
    // The editor takes the first account once the accounts are in; a loaded machine may be slower.
    await page.waitForFunction(() => document.querySelector('[data-test=rec-account]')?.value);
    await page.click('[data-test=rec-save]');
    // Exactly "Saved": the budget test's "Budget saved" may still be on screen.
    await page.locator('.p-toast-message :text-is("Saved")').first().waitFor();
    const row = page.locator('[data-test=recurring-table] tr', { hasText: 'Streaming' });
    await row.waitFor();
    assert.equal((await row.locator('[data-test=recurring-period]').textContent()).trim(), 'Every month');
    assert.equal(
      (await row.locator('[data-test=recurring-next]').textContent()).trim(),
      now.toLocaleDateString('en-US'),
    );
    for (const block of ['total-this-month', 'total-still-due', 'total-next-month'])
      await page.locator(`[data-test=${block}]`, { hasText: '9.99 USD' }).waitFor();

    await page.goto(`${ENGINE_ORIGIN}/#/spending/transactions`);
    await page.locator('[data-test=pending] .pending-item', { hasText: 'Streaming' }).waitFor();

    await page.goto(`${ENGINE_ORIGIN}/#/spending/recurring`);
    await row.locator('[data-test=recurring-delete]').click();
    await toast('Deleted');
    await page.locator('[data-test=recurring-empty]').waitFor();
    const pending = await signedCall(token, 'GET', '/api/spending/transactions?status=2');
    assert.equal(pending.Total, 0);
  });

  test('the report shows the range with its chart and category table, and exports it', async () => {
    await page.goto(`${ENGINE_ORIGIN}/#/spending/reports`);
    await page.waitForURL(/#\/stat\/performance\?tab=spending$/);
    await page.locator('[data-test=spending-reports]').waitFor();
    assert.equal(await page.inputValue('[data-test=report-to]'), MONTH);
    await page.locator('[data-test=report-chart] canvas').waitFor();
    const groceries = page.locator('[data-test=report-expense] tr', { hasText: 'Groceries' });
    await groceries.waitFor();
    assert.match(await groceries.locator('.total').textContent(), /^\s*85\s*$/);

    // A "From" after "To" moves "To" along; the month ahead has nothing booked.
    await page.fill('[data-test=report-from]', NEXT);
    await page.locator('[data-test=report-empty]', { hasText: 'No transactions in this period.' }).waitFor();
    assert.equal(await page.inputValue('[data-test=report-to]'), NEXT);

    await page.fill('[data-test=report-from]', MONTH);
    await groceries.waitFor();
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.click('[data-test=report-export]'),
    ]);
    assert.equal(download.suggestedFilename(), `transactions_${MONTH}_${NEXT}.csv`);
    await toast(`Downloaded transactions_${MONTH}_${NEXT}.csv`);
  });
});

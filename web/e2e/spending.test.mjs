// The household ledger in Chromium against the real engine: quick add from another screen, the
// grid and the overview, editing and voiding, a pending occurrence, and reordering categories.
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, openPage, signIn } from './browser.mjs';
import { api, ENGINE_ORIGIN, signedCall as call, signInToken, startOnSeededVault } from './engine.mjs';
import { seedReferenceRecords } from './ledger-fixture.mjs';

const EMAIL = 'ledger@brevant.test';
const PASSWORD = 'Ledger-Household-Books-7';

const today = () => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};

describe('household ledger', () => {
  let engine;
  let browser;
  let page;
  let token;
  let vaultDir;

  before(async () => {
    ({ engine, folder: vaultDir } = await startOnSeededVault({
      prefix: 'brevant-e2e-ledger-',
      name: 'ledger.sqlite',
      email: EMAIL,
      password: PASSWORD,
      seed: seedReferenceRecords,
    }));
    token = await signInToken(EMAIL, PASSWORD);
    browser = await launchBrowser();
    page = await openPage(browser, { acceptDialogs: true });
    await signIn(page, EMAIL, PASSWORD);
    await page.waitForURL(/#\/config\/wallets$/);
  });

  after(async () => {
    await browser?.close();
    await engine?.stop();
    if (vaultDir) rmSync(vaultDir, { recursive: true, force: true });
  });

  test('Ctrl+Shift+N on another screen books an expense that the grid and the overview show', async () => {
    await page.locator('[data-test=sidebar]').waitFor();
    await page.keyboard.press('Control+Shift+N');
    const dialog = page.locator('[data-test=quick-add]');
    await dialog.waitFor();
    await page
      .locator('[data-test=qa-account] option', { hasText: 'Home / Euro (EUR)' })
      .waitFor({ state: 'attached' });
    await page.selectOption('[data-test=qa-account]', { label: 'Home / Euro (EUR)' });
    await page.selectOption('[data-test=qa-category]', { label: 'Groceries' });
    await page.fill('[data-test=qa-payee]', 'Corner Bakery');
    await page.fill('[data-test=qa-amount]', '12.34');
    // Pressed again while open, the shortcut leaves the entry as it is.
    await page.keyboard.press('Control+Shift+N');
    assert.equal(await page.inputValue('[data-test=qa-amount]'), '12.34');
    await page.press('[data-test=qa-amount]', 'Enter');
    await dialog.waitFor({ state: 'hidden' });

    await page.goto(`${ENGINE_ORIGIN}/#/spending/transactions`);
    const row = page.locator('tr', { hasText: 'Corner Bakery' });
    await row.waitFor();
    // 12.34 EUR at the mid rate 1.09 is 13.4506 USD.
    assert.equal((await row.locator('[data-test=txn-usd]').textContent()).trim(), '13.45');
    assert.match(await row.textContent(), /Groceries/);
    await page.locator('[data-test=tile-expense]', { hasText: '13.45' }).waitFor();
    await page.locator('[data-test=month-pie]').waitFor();
  });

  test('the header button opens quick add, a known payee brings its category, Escape discards', async () => {
    await page.click('[data-test=quick-add-open]');
    const dialog = page.locator('[data-test=quick-add]');
    await dialog.waitFor();
    assert.equal(await page.inputValue('[data-test=qa-amount]'), '');
    // The account last booked to is kept for the next entry.
    assert.equal(
      await page.locator('[data-test=qa-account] option:checked').textContent(),
      'Home / Euro (EUR)',
    );
    await page.fill('[data-test=qa-payee]', 'corner bakery');
    await page.waitForFunction(
      () =>
        document.querySelector('[data-test=qa-category] option:checked')?.textContent?.trim() === 'Groceries',
    );
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'hidden' });
    const all = await call(token, 'GET', '/api/spending/transactions');
    assert.equal(all.Total, 1);
  });

  test('editing the amount rescales the USD base, and voiding drops the row and its sum', async () => {
    const row = page.locator('tr', { hasText: 'Corner Bakery' });
    await row.locator('[data-test=txn-edit]').click();
    await page.fill('[data-test=edit-amount]', '20');
    await page.click('[data-test=edit-save]');
    await page
      .locator('tr', { hasText: 'Corner Bakery' })
      .locator('[data-test=txn-usd]', { hasText: '21.80' })
      .waitFor();
    await page.locator('[data-test=tile-expense]', { hasText: '21.80' }).waitFor();

    await page.locator('tr', { hasText: 'Corner Bakery' }).locator('[data-test=txn-void]').click();
    await page.locator('tr', { hasText: 'Corner Bakery' }).waitFor({ state: 'detached' });
    await page.locator('[data-test=tile-expense]', { hasText: '0.00' }).waitFor();
    const page1 = await call(token, 'GET', '/api/spending/transactions?includeVoided=true');
    assert.equal(page1.Items[0].Voided, true);
  });

  test('a due mandatory expense waits in the pending panel until confirmed', async () => {
    await call(token, 'POST', '/api/spending/recurring', {
      Kind: 1,
      AccountId: 1,
      Amount: '45',
      Payee: 'Power Company',
      Frequency: 3,
      Interval: 1,
      StartOn: today(),
    });
    await page.reload();
    const pending = page.locator('[data-test=pending] .pending-item', { hasText: 'Power Company' });
    await pending.waitFor();
    assert.equal(await page.locator('tr', { hasText: 'Power Company' }).count(), 0);
    await pending.locator('[data-test=pending-confirm]').click();
    await pending.waitFor({ state: 'detached' });
    await page.locator('tr', { hasText: 'Power Company' }).waitFor();
    await page.locator('[data-test=tile-expense]', { hasText: '45.00' }).waitFor();
  });

  test('moving a category down reorders the tree and the stored order', async () => {
    await page.click('[data-test=tab-categories]');
    const labels = page.locator('[data-test=cat-tree] > li > .cat-row [data-test=cat-label]');
    await labels.first().waitFor();
    assert.deepEqual((await labels.allTextContents()).slice(0, 2), ['Groceries', 'Eating out']);
    const first = page.locator('[data-test=cat-tree] > li').first().locator('> .cat-row');
    assert.equal(await first.locator('[data-test=cat-up]').isDisabled(), true);
    await first.locator('[data-test=cat-down]').click();
    await page.waitForFunction(
      () =>
        document.querySelector('[data-test=cat-tree] > li [data-test=cat-label]')?.textContent?.trim() ===
        'Eating out',
    );
    const stored = await call(token, 'GET', '/api/spending/categories');
    assert.deepEqual(
      stored.slice(0, 2).map((c) => c.SystemKey),
      ['eating_out', 'groceries'],
    );
  });
});

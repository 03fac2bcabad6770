// Statement import in Chromium against the real engine: a CSV read in the browser, its column
// mapping changed, the skipped lines shown, rows chosen and committed, the batch undone; and the
// rules tab with its checks, its order and a rule made from a booked transaction.
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, openPage, signIn } from './browser.mjs';
import { api, ENGINE_ORIGIN, signedCall as call, signInToken, startOnSeededVault } from './engine.mjs';
import { seedReferenceRecords } from './ledger-fixture.mjs';

const EMAIL = 'import@brevant.test';
const PASSWORD = 'Ledger-Household-Books-7';

const CSV = [
  'Buchungstag;Empfaenger;Verwendungszweck;Betrag',
  '01.03.2024;REWE Markt;Einkauf;-23,45',
  '02.03.2024;Employer AG;Gehalt Maerz;2.500,00',
  '03.03.2024;Stadtwerke;Strom;-80,10',
  'kein Datum;Fehler;;-1,00',
  '05.03.2024;Baeckerei Kunz;Fruehstueck;-4,20',
].join('\r\n');

describe('statement import', () => {
  let engine;
  let browser;
  let page;
  let token;
  let vaultDir;
  const toast = (text) => page.locator('.p-toast-message', { hasText: text }).first().waitFor();
  const chooseCsv = (name) =>
    page.setInputFiles('[data-test=import-file]', {
      name,
      mimeType: 'text/csv',
      buffer: Buffer.from(CSV, 'utf8'),
    });
  const ledger = async () =>
    (await call(token, 'GET', '/api/spending/transactions?from=2024-01-01&to=2024-12-31&includeVoided=true'))
      .Items;

  before(async () => {
    ({ engine, folder: vaultDir } = await startOnSeededVault({
      prefix: 'brevant-e2e-import-',
      name: 'import.sqlite',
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

  test('a CSV with its mapping changed shows the skipped lines, commits the chosen rows and undoes', async () => {
    await page.goto(`${ENGINE_ORIGIN}/#/spending/import`);
    await page
      .locator('[data-test=import-account] option', { hasText: 'Home / Checking' })
      .waitFor({ state: 'attached' });
    await page.selectOption('[data-test=import-account]', { label: 'Home / Checking' });

    // A file of another kind never reaches the engine.
    await page.setInputFiles('[data-test=import-file]', {
      name: 'statement.xlsx',
      mimeType: 'application/octet-stream',
      buffer: Buffer.from('PK'),
    });
    await toast('statement.xlsx is not a supported statement. Choose a CSV, OFX, QFX, QIF or TXT file.');

    await chooseCsv('konto.csv');
    const panel = page.locator('[data-test=mapping-panel]');
    await panel.waitFor();
    // A date format that fits no line reads nothing and says so.
    await page.fill('[data-test=map-date-format]', 'yyyy-MM-dd');
    await page.selectOption('[data-test=map-delimiter]', { label: 'Semicolon (;)' });
    await page.selectOption('[data-test=map-decimal]', ',');
    await page.selectOption('[data-test=map-Date]', { label: 'Buchungstag' });
    await page.selectOption('[data-test=map-Amount]', { label: 'Betrag' });
    await page.selectOption('[data-test=map-Payee]', { label: 'Empfaenger' });
    await page.selectOption('[data-test=map-Memo]', { label: 'Verwendungszweck' });
    await page.click('[data-test=re-preview]');
    const alert = page.locator('[data-test=skipped-alert]');
    await alert.locator('text=5 lines could not be read').waitFor();
    await alert.locator('text=Nothing was read from this file: every line was skipped.').waitFor();
    assert.equal(await page.locator('[data-test=preview-row]').count(), 0);

    // Debit and credit columns replace the one amount column.
    await page.selectOption('[data-test=map-sign]', 'debitcredit');
    await page.locator('[data-test=map-Debit]').waitFor();
    assert.equal(await page.locator('[data-test=map-Amount]').count(), 0);
    await page.selectOption('[data-test=map-sign]', 'signed');
    await page.selectOption('[data-test=map-Amount]', { label: 'Betrag' });

    await page.fill('[data-test=map-date-format]', 'dd.MM.yyyy');
    await page.click('[data-test=re-preview]');
    await page.locator('[data-test=preview-row]').nth(3).waitFor();
    await alert.locator('text=1 line could not be read').waitFor();
    assert.match(await alert.textContent(), /Line 5: /);
    await page
      .locator('[data-test=preview-summary]', { hasText: '4 of 4 rows selected, 0 duplicates' })
      .waitFor();

    const rows = page.locator('[data-test=preview-row]');
    await rows.nth(0).locator('[data-test=row-category]').selectOption({ label: 'Groceries' });
    await rows.nth(2).locator('[data-test=row-include]').uncheck();
    await page.locator('[data-test=commit]', { hasText: 'Import 3 rows' }).click();
    await toast('Imported 3 of 4 rows (0 duplicates skipped)');
    await page.locator('[data-test=preview-grid]').waitFor({ state: 'detached' });

    const booked = await ledger();
    assert.deepEqual(booked.map((t) => [t.OccurredOn, t.Payee, t.Amount]).sort(), [
      ['2024-03-01', 'REWE Markt', '23.45'],
      ['2024-03-02', 'Employer AG', '2500.00'],
      ['2024-03-05', 'Baeckerei Kunz', '4.20'],
    ]);
    const batch = page.locator('[data-test^=batch-]').first();
    assert.match(await batch.textContent(), /konto\.csv\s*CSV/);

    // The account's mapping is kept: the same file again reads at once, its rows marked as imported.
    await chooseCsv('konto.csv');
    await page
      .locator('[data-test=preview-summary]', { hasText: '1 of 4 rows selected, 3 duplicates' })
      .waitFor();
    await page.locator('[data-test=badge-duplicate]').first().waitFor();
    await page.click('[data-test=include-all]');
    await page.locator('[data-test=preview-summary]', { hasText: '1 of 4 rows selected' }).waitFor();

    await batch.locator('[data-test=batch-undo]').click();
    await toast('Import undone');
    await page.locator('[data-test^=batch-] [data-test=batch-undo]').first().waitFor({ state: 'detached' });
    assert.deepEqual(await ledger(), []);
  });

  test('rules are checked before saving, keep their order and categorise the next preview', async () => {
    await page.goto(`${ENGINE_ORIGIN}/#/spending/import`);
    await page.click('[data-test=tab-rules]');
    await page.locator('[data-test=rules-empty]').waitFor();

    await page.click('[data-test=rule-add]');
    await page.selectOption('[data-test=rule-op]', 'regex');
    await page.fill('[data-test=rule-value]', 'rewe(');
    await page.selectOption('[data-test=rule-category]', { label: 'Groceries' });
    await page.click('[data-test=rule-save]');
    await toast('The regular expression is not valid');
    assert.deepEqual(await call(token, 'GET', '/api/spending/rules'), []);
    await page.fill('[data-test=rule-value]', '^rewe');
    await page.click('[data-test=rule-save]');
    await toast('Rule saved');

    await page.click('[data-test=rule-add]');
    await page.fill('[data-test=rule-value]', 'markt');
    await page.selectOption('[data-test=rule-category]', { label: 'Eating out' });
    await page.click('[data-test=rule-save]');
    await page.locator('[data-test=rules-table] tbody tr').nth(1).waitFor();
    const order = async () => (await call(token, 'GET', '/api/spending/rules')).map((r) => r.Value);
    assert.deepEqual(await order(), ['^rewe', 'markt']);
    await page.locator('[data-test=rules-table] tbody tr').nth(1).locator('[data-test=rule-up]').click();
    await page
      .locator('[data-test=rules-table] tbody tr')
      .first()
      .locator('[data-test=rule-value-cell]', { hasText: 'markt' })
      .waitFor();
    assert.deepEqual(await order(), ['markt', '^rewe']);
    assert.ok(
      await page
        .locator('[data-test=rules-table] tbody tr')
        .first()
        .locator('[data-test=rule-up]')
        .isDisabled(),
    );

    // The first matching rule categorises the preview.
    await page.click('[data-test=tab-import]');
    await page
      .locator('[data-test=import-account] option', { hasText: 'Home / Checking' })
      .waitFor({ state: 'attached' });
    await chooseCsv('konto.csv');
    const first = page.locator('[data-test=preview-row]').first();
    await first.waitFor();
    await page.waitForFunction(
      () =>
        document
          .querySelector('[data-test=preview-row] [data-test=row-category] option:checked')
          ?.textContent?.trim() === 'Eating out',
    );
  });

  test('"Create rule from this" on a booked transaction adds a rule for its payee', async () => {
    const groceries = (await call(token, 'GET', '/api/spending/categories')).find(
      (c) => c.SystemKey === 'groceries',
    ).Id;
    const now = new Date();
    const day = `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}-${String(now.getDate()).padStart(2, '0')}`;
    await call(token, 'POST', '/api/spending/transactions', {
      Kind: 1,
      AccountId: 1,
      Amount: '9.99',
      OccurredOn: day,
      Payee: 'Farmers Market',
      CategoryId: groceries,
    });
    await page.goto(`${ENGINE_ORIGIN}/#/spending/transactions`);
    const row = page.locator('tr', { hasText: 'Farmers Market' });
    await row.locator('[data-test=txn-rule]').click();
    await toast('Rule created. Edit it under Import → Rules.');
    const rules = await call(token, 'GET', '/api/spending/rules');
    assert.deepEqual(rules.at(-1).Value, 'Farmers Market');
    assert.equal(rules.at(-1).SetCategoryId, groceries);
  });
});

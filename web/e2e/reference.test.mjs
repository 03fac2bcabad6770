// The reference-data screens in Chromium against the real engine: wallets, the property panel,
// settings, jobs and logs.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, openPage, signIn } from './browser.mjs';
import { api, createVault, ENGINE_ORIGIN, startEngine, switchVault } from './engine.mjs';

const EMAIL = 'ref@brevant.test';
const PASSWORD = 'Correct-Horse-Battery-2';

describe('reference data screens against the engine', () => {
  let engine;
  let browser;
  let page;
  let token;
  let lastDialog = '';
  let dismissDialogs = false;

  const authed = (method, path, body) => api(method, path, body, token);
  const toast = (text) => page.locator('.p-toast-message', { hasText: text }).first().waitFor();

  before(async () => {
    engine = await startEngine();
    const path = join(engine.dataDir, 'vaults', 'ref.sqlite');
    await createVault(path, EMAIL, PASSWORD);
    await switchVault(path);
    const signedIn = await api('POST', '/api/token', { username: EMAIL, password: PASSWORD });
    token = signedIn.json.access_token;
    browser = await launchBrowser();
    page = await openPage(browser, { viewport: { width: 1300, height: 900 } });
    page.on('dialog', (dialog) => {
      lastDialog = dialog.message();
      return dismissDialogs ? dialog.dismiss() : dialog.accept();
    });
    await signIn(page, EMAIL, PASSWORD);
    await page.waitForURL(/#\/config\/wallets$/);
  });

  after(async () => {
    await browser?.close();
    await engine?.stop();
  });

  test('a wallet and an account are added, the balance set and the account edited in the panel', async () => {
    await page.locator('[data-test=wallets-screen]').waitFor();
    await page.click('[data-test=tool-0]');
    const wallet = page.locator('[data-wallet=wallet1]');
    await wallet.waitFor();
    await page.click('[data-test=tool-1]');
    const account = wallet.locator('[data-account="New Account"]');
    await account.waitFor();
    assert.match(
      (await account.locator('[data-test=account-balance-value]').textContent()).trim(),
      /^0(\.0+)?$/,
    );

    await account.locator('[data-test=account-balance]').click();
    const input = page.locator('[data-test=balance-input]');
    await input.waitFor();
    await input.fill('1234.56');
    await input.press('Enter');
    await page.waitForFunction(
      () =>
        document
          .querySelector('[data-account="New Account"] [data-test=account-balance-value]')
          ?.textContent?.trim() === '1234.56',
    );

    await account.locator('[data-test=account-props]').click();
    const description = page.locator('#prop-Description');
    await description.waitFor();
    await description.fill('Savings');
    await page.locator('[data-test=props-dirty]').waitFor();
    await page.click('[data-test=props-save]');
    await toast('Account updated successfully');
    await page.reload();
    await page.locator('[data-wallet=wallet1] [data-account=Savings]').waitFor();
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.click('[data-test=wallets-export]'),
    ]);
    assert.equal(download.suggestedFilename(), 'Wallets.xlsx');
  });

  test("a terminal's account is chosen from the accounts, listed with number, description and currency", async () => {
    await page.click('[data-test=tool-2]');
    const terminal = page.locator('[data-wallet=wallet1] [data-test=terminal-props]', {
      hasText: 'New Broker',
    });
    await terminal.waitFor();
    await terminal.click();
    await page.locator('#prop-AccountId').click();
    await page.locator('.p-select-option', { hasText: '(none)' }).waitFor();
    await page.locator('.p-select-option', { hasText: '#0 Savings (USD)' }).click();
    await page.click('[data-test=props-save]');
    await toast('Terminal updated successfully');
    const terminals = (await authed('GET', '/api/wallets/GetObjects/6?showRetired=false')).json;
    const accounts = (await authed('GET', '/api/wallets/GetObjects/1?showRetired=false')).json;
    assert.equal(terminals[0].AccountId, accounts.find((a) => a.Description === 'Savings').Id);
  });

  test('the balance dialog leads to the booking form: a trading account cannot book, a checking account can', async () => {
    const savings = () => page.locator('[data-wallet=wallet1] [data-account=Savings]');
    await savings().locator('[data-test=account-balance]').click();
    await page.click('[data-test=balance-txn]');
    await page.locator('[data-test=account-txn-warning]').waitFor();
    assert.equal(await page.locator('[data-test=account-txn] button[type=submit]').isDisabled(), true);
    await page.keyboard.press('Escape');

    const accounts = (await authed('GET', '/api/wallets/GetObjects/1?showRetired=false')).json;
    const account = accounts.find((a) => a.Description === 'Savings');
    const changed = await authed('PUT', `/api/wallets/UpdateObject/1/${account.Id}`, { ...account, Typ: 0 });
    assert.ok(changed.status < 300, changed.text);
    await page.reload();
    await savings().locator('[data-test=account-balance]').click();
    await page.click('[data-test=balance-txn]');
    const form = page.locator('[data-test=account-txn]');
    await form.locator('input[name=amount]').fill('12.50');
    await form.locator('input[name=payee]').fill('Corner shop');
    await form.locator('button[type=submit]').click();
    await toast('Saved');
    const booked = (await authed('GET', `/api/spending/transactions?accountIds=${account.Id}&skip=0&take=10`))
      .json;
    assert.equal(booked.Total, 1);
    assert.equal(booked.Items[0].Payee, 'Corner shop');
  });

  test('closing the panel with an unsaved edit asks first, and "No" keeps the edit', async () => {
    await page.locator('[data-account=Savings] [data-test=account-props]').click();
    const description = page.locator('#prop-Description');
    await description.waitFor();
    await description.fill('Savings 2');
    await page.keyboard.press('Escape');
    const question = page.locator('[data-test=confirm-text]');
    await question.waitFor();
    assert.equal((await question.textContent()).trim(), 'There are unsaved changes. Discard them?');
    await page.click('[data-test=confirm-no]');
    await description.waitFor();
    assert.equal(await description.inputValue(), 'Savings 2');
    await page.click('[data-test=props-cancel]');
    await page.click('[data-test=confirm-yes]');
    await description.waitFor({ state: 'detached' });
    await page.locator('[data-account=Savings]').waitFor();
  });

  test('the stored properties of a record are reset to their defaults after a confirmation', async () => {
    await page.locator('[data-account=Savings] [data-test=account-props]').click();
    await page.locator('#prop-Description').waitFor();
    await page.click('[data-test=props-reset]');
    const question = page.locator('[data-test=confirm-text]');
    await question.waitFor();
    assert.equal(
      (await question.innerHTML()).trim(),
      'Reset <b>Account</b> properties back to their default values?',
    );
    await page.click('[data-test=confirm-yes]');
    await toast('Properties were reset to defaults.');
    await page.locator('#prop-Description').waitFor({ state: 'detached' });
  });

  test('a retired account leaves the list and comes back with "Show Retired"', async () => {
    await page.goto(`${ENGINE_ORIGIN}/#/config/wallets`);
    await page.click('[data-test=tool-1]');
    const extra = page.locator('[data-wallet=wallet1] [data-account="New Account"]');
    await extra.waitFor();
    await extra.locator('[data-test=account-props]').click();
    await page.locator('#prop-Retired').click();
    await page.click('[data-test=props-save]');
    await toast('Account updated successfully');
    await extra.waitFor({ state: 'detached' });
    await page.locator('#wallets-retired').check();
    await extra.waitFor();
    await page.locator('#wallets-retired').uncheck();
    await extra.waitFor({ state: 'detached' });
  });

  test('a metasymbol gets a symbol, and a favourite rate is mirrored in local storage', async () => {
    await page.goto(`${ENGINE_ORIGIN}/#/config/metasymbols`);
    await page.locator('[data-test=metasymbols-screen]').waitFor();
    await page.getByRole('button', { name: 'Add MetaSymbol' }).click();
    const meta = page.locator('[data-meta=Undef]');
    await meta.waitFor();
    await page.getByRole('button', { name: 'Add Symbol' }).click();
    await meta.locator('[data-test=meta-counts]', { hasText: '1 symbol ·' }).waitFor();

    await page.goto(`${ENGINE_ORIGIN}/#/config/rates`);
    await page.getByRole('button', { name: 'Add Rate' }).click();
    const rate = page.locator('[data-rate=BTCUSD]');
    await rate.waitFor();
    assert.equal((await rate.locator('[data-test=rate-bid]').textContent()).trim(), '1.0000');
    await rate.locator('[data-test=rate-favorite]').click();
    await page.waitForFunction(
      () => JSON.parse(localStorage.getItem('rates_favorite_ids') ?? '[]').length === 1,
    );
    const stored = await authed('GET', '/api/props/GetInstance?entityType=12&objId=0');
    assert.equal(stored.status, 200, stored.text);
    assert.equal(JSON.parse(stored.json.Vals).ids.length, 1);
  });

  test('a setting is refused with its check text, then saved with a valid value', async () => {
    const schema = (await authed('GET', '/api/settings/schema')).json;
    const entry = schema.find((s) => s.Kind === 'Integer');
    assert.ok(entry, 'the schema has an integer setting');
    await page.goto(`${ENGINE_ORIGIN}/#/config/settings?area=${encodeURIComponent(entry.Area)}`);
    const field = page.locator(`[data-key="${entry.Key}"]`);
    await field.locator('input').fill('12.5');
    await page.click('[data-test=settings-save]');
    const error = field.locator('[data-test=field-error]');
    await error.waitFor();
    assert.equal((await error.textContent()).trim(), `${entry.Label} must be a whole number.`);
    const valid = String(entry.Min ?? entry.Max ?? 7);
    await field.locator('input').fill(valid);
    await page.click('[data-test=settings-save]');
    await toast(`${entry.Area} saved`);
    const snapshot = (await authed('GET', '/api/settings')).json;
    assert.equal(snapshot.Values.find((v) => v.Key === entry.Key).Value, valid);
  });

  test('the settings search counts matches per area, and leaving with an unsaved change asks first', async () => {
    const schema = (await authed('GET', '/api/settings/schema')).json;
    const entry = schema.find((s) => s.Kind === 'Integer');
    await page.goto(`${ENGINE_ORIGIN}/#/config/settings?area=${encodeURIComponent(entry.Area)}`);
    await page.reload();
    await page.fill('[data-test=settings-search]', entry.Key);
    const expected = schema.filter((s) =>
      [s.Label, s.Key, s.Description ?? ''].some((t) => t.toLowerCase().includes(entry.Key.toLowerCase())),
    ).length;
    const count = page.locator(`[data-area="${entry.Area}"] .count`);
    assert.equal(Number((await count.textContent()).trim()), expected);
    await page.fill('[data-test=settings-search]', '');
    await page.locator(`[data-key="${entry.Key}"] input`).fill(String((entry.Min ?? 0) + 1));
    dismissDialogs = true;
    await page.evaluate(() => (location.hash = '#/config/wallets'));
    await page.waitForTimeout(300);
    dismissDialogs = false;
    assert.equal(lastDialog, 'You have unsaved changes. Leave this page and discard them?');
    assert.match(page.url(), /#\/config\/settings/);
  });

  test('a stored secret is shown masked and revealed on request', async () => {
    const schema = (await authed('GET', '/api/settings/schema')).json;
    const entry = schema.find((s) => s.Kind === 'Secret');
    assert.ok(entry, 'the schema has a secret');
    const saved = await authed('PUT', '/api/settings', {
      Changes: [{ Key: entry.Key, Value: 'sk-test-42' }],
    });
    assert.equal(saved.status, 200, saved.text);
    await page.goto(`${ENGINE_ORIGIN}/#/config/settings?area=${encodeURIComponent(entry.Area)}`);
    await page.reload();
    const field = page.locator(`[data-key="${entry.Key}"]`);
    await field.locator('[data-test=secret-status]', { hasText: 'Set' }).waitFor();
    await page.locator('[data-test=plain-vault-note]').waitFor();
    await field.locator('[data-test=secret-reveal]').click();
    assert.equal((await field.locator('[data-test=secret-value]').textContent()).trim(), 'sk-test-42');
  });

  test('a job run now shows in its log', async () => {
    await page.goto(`${ENGINE_ORIGIN}/#/config/jobs`);
    const jobs = (await authed('GET', '/api/jobs')).json;
    const job = jobs.find((j) => j.Name === 'TerminalsSyncJob') ?? jobs[0];
    const row = page.locator(`[data-job="${job.Name}"]`);
    await row.locator('[data-test=job-run]').click();
    await toast(`Job ${job.Group}:${job.Name} started`);
    await page.waitForFunction(
      async ([group, name]) => {
        const session = JSON.parse(localStorage.getItem('currentUser'));
        const r = await fetch('/api/jobs', { headers: { Authorization: `Bearer ${session.access_token}` } });
        const list = await r.json();
        const found = list.find((j) => j.Group === group && j.Name === name);
        return found && !found.IsRunning && !!found.Log;
      },
      [job.Group, job.Name],
      { polling: 250, timeout: 15000 },
    );
    await page.click('text=Refresh');
    await row.locator('[data-test=job-log]').click();
    const log = page.locator('[data-test=job-log-text]');
    await log.waitFor();
    assert.notEqual((await log.textContent()).trim(), 'No log yet');
    await page.keyboard.press('Escape');
    await log.waitFor({ state: 'detached' });
  });

  test("a job's schedule is changed through a preset, with its description as a live preview", async () => {
    await page.goto(`${ENGINE_ORIGIN}/#/config/jobs`);
    const row = page.locator('[data-job=TerminalsSyncJob]');
    await row.getByRole('button', { name: 'Edit' }).click();
    await page.locator('.chip', { hasText: 'Hourly' }).click();
    // The preview follows the chosen preset once the page has redrawn.
    await page.waitForFunction(
      () => document.querySelector('[data-test=schedule-preview]')?.textContent?.trim() === 'Hourly',
    );
    await page.getByRole('button', { name: 'Save' }).click();
    await toast('Job updated successfully');
    await row.locator('td', { hasText: /^\s*Hourly\s*$/ }).waitFor();
    const job = (await authed('GET', '/api/jobs')).json.find((j) => j.Name === 'TerminalsSyncJob');
    assert.equal(job.Schedule, '0 0 * * * ?');
  });

  test('a log tab shows the last lines of its file', async () => {
    await page.goto(`${ENGINE_ORIGIN}/#/logs`);
    const list = (await authed('GET', '/api/wallets/LogList')).json.filter(
      (l) => !l.Retired && l.LogType !== 'ui',
    );
    assert.ok(list.length > 0, 'the engine lists a log file');
    await page.click(`[data-log="${list[0].Name}"]`);
    await page.waitForFunction(
      () => (document.querySelector('[data-test=log-view]')?.textContent ?? '').trim().length > 0,
    );
  });
  test("the signed-in person's password is changed with its strength shown", async () => {
    await page.goto(`${ENGINE_ORIGIN}/#/config/person`);
    await page.locator('[data-test=person-screen]').getByText(EMAIL).waitFor();
    await page.fill('#person-credential', 'abc');
    assert.equal((await page.locator('[data-test=strength]').textContent()).trim(), 'Weak');
    const fresh = 'New-Horse-Battery-9';
    await page.fill('#person-credential', fresh);
    assert.equal((await page.locator('[data-test=strength]').textContent()).trim(), 'Excellent');
    await page.getByRole('button', { name: 'Save' }).click();
    await toast('Person saved successfully');
    const signedIn = await api('POST', '/api/token', { username: EMAIL, password: fresh });
    assert.equal(signedIn.status, 200, signedIn.text);
  });
});

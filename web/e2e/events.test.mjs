// The events calendar in Chromium against the real engine: an event type and an event added in
// the calendar, seen in the statistics, then edited and deleted.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, openPage, signIn } from './browser.mjs';
import { api, createVault, ENGINE_ORIGIN, signInToken, startEngine, switchVault } from './engine.mjs';

const EMAIL = 'calendar@brevant.test';
const PASSWORD = 'Calendar-Of-Market-Events-3';

const pad = (n) => String(n).padStart(2, '0');
const localDay = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

describe('events calendar', () => {
  let engine;
  let browser;
  let page;
  let token;
  let vaultDir;

  before(async () => {
    vaultDir = mkdtempSync(join(tmpdir(), 'brevant-e2e-events-'));
    const path = join(vaultDir, 'events.sqlite');
    engine = await startEngine({ args: ['--vault', join(vaultDir, 'server.sqlite')] });
    await createVault(path, EMAIL, PASSWORD);
    await switchVault(path);
    token = await signInToken(EMAIL, PASSWORD);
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

  async function events() {
    const response = await fetch(`${ENGINE_ORIGIN}/api/bots/Events`, {
      headers: { Authorization: `Bearer ${token}` },
    });
    assert.equal(response.status, 200);
    return response.json();
  }

  test('an empty vault offers the two built-in types', async () => {
    await page.goto(`${ENGINE_ORIGIN}/#/config/events`);
    await page.locator('[data-test=calendar] .fc-daygrid-day').first().waitFor();
    const chips = page.locator('[data-test=event-type-chip]');
    await chips.nth(1).waitFor();
    assert.deepEqual(
      (await chips.allTextContents()).map((t) => t.trim()),
      ['Default', 'News'],
    );
    assert.equal(await page.locator('[data-test=stats-row]').count(), 2);
  });

  test('a type and an event added in the calendar show in the statistics', async () => {
    await page.click('[data-test=add-event-type]');
    await page.locator('[data-test=type-dialog]').waitFor();
    await page.fill('[data-test=type-name]', 'Earnings');
    await page.click('[data-test=type-save]');
    await page.locator('[data-test=type-dialog]').waitFor({ state: 'hidden' });
    const chips = page.locator('[data-test=event-type-chip]');
    await page.locator('[data-test=event-type-chip]', { hasText: 'Earnings' }).waitFor();
    // With a type of its own the vault no longer shows the built-in ones.
    assert.deepEqual(
      (await chips.allTextContents()).map((t) => t.trim()),
      ['Earnings'],
    );

    const today = new Date();
    await page.click(`.fc-daygrid-day[data-date="${localDay(today)}"] .fc-daygrid-day-frame`);
    await page.locator('[data-test=event-dialog]').waitFor();
    assert.equal(await page.inputValue('[data-test=event-time]'), `${localDay(today)}T09:00`);
    // Saving without a name is refused in the dialog.
    await page.click('[data-test=event-save]');
    await page.locator('[data-test=event-problem]', { hasText: 'Enter a name.' }).waitFor();
    await page.fill('[data-test=event-name]', 'Q4 results');
    await page.selectOption('[data-test=event-importance]', { label: 'High' });
    await page.click('[data-test=event-save]');
    await page.locator('[data-test=event-dialog]').waitFor({ state: 'hidden' });

    await page.locator('.fc-event', { hasText: 'Q4 results' }).waitFor();
    const stored = await events();
    assert.equal(stored.length, 1);
    const nine = new Date(today.getFullYear(), today.getMonth(), today.getDate(), 9);
    assert.equal(stored[0].Happentime, nine.toISOString().replace('.000', ''));
    assert.equal(stored[0].Importance, 3);

    const row = page.locator('[data-test=stats-row]', { hasText: 'Earnings' });
    await row.waitFor();
    assert.match((await row.locator('td').last().textContent()).trim(), /^1$/);
    assert.equal((await page.locator('[data-test=stats-high]').textContent()).trim(), '1');
    assert.equal((await page.locator('[data-test=stats-grand-total]').textContent()).trim(), '1');
    assert.equal((await page.locator('[data-test=stats-types]').textContent()).trim(), '1');
  });

  test('an event is renamed and then deleted from its dialog', async () => {
    await page.click('.fc-event:has-text("Q4 results")');
    await page.locator('[data-test=event-dialog]').waitFor();
    assert.equal(await page.inputValue('[data-test=event-name]'), 'Q4 results');
    await page.fill('[data-test=event-name]', 'Q4 results call');
    await page.click('[data-test=event-save]');
    await page.locator('.fc-event', { hasText: 'Q4 results call' }).waitFor();
    assert.equal((await events())[0].Name, 'Q4 results call');

    await page.click('.fc-event:has-text("Q4 results call")');
    await page.click('[data-test=event-delete]');
    await page.click('[data-test=confirm-yes]');
    await page.locator('.fc-event').waitFor({ state: 'detached' });
    assert.deepEqual(await events(), []);
    await page.locator('[data-test=stats-grand-total]', { hasText: '0' }).waitFor();
  });

  test('a retired type gives way to the built-in ones and is deleted from its dialog', async () => {
    const chips = page.locator('[data-test=event-type-chip]');
    await page.click('.type-chip:has-text("Earnings") .chip-edit');
    await page.locator('[data-test=type-dialog]').waitFor();
    await page.click('label:has(#type-retired) .p-checkbox');
    await page.click('[data-test=type-save]');
    await page.locator('[data-test=type-dialog]').waitFor({ state: 'hidden' });
    await page.locator('[data-test=event-type-chip]', { hasText: 'News' }).waitFor();
    assert.deepEqual(
      (await chips.allTextContents()).map((t) => t.trim()),
      ['Default', 'News'],
    );

    await page.click('label:has(#events-retired) .p-checkbox');
    await page.locator('.type-chip.retired', { hasText: 'Earnings' }).waitFor();
    await page.click('.type-chip:has-text("Earnings") .chip-edit');
    await page.click('[data-test=type-delete]');
    await page.click('[data-test=confirm-yes]');
    await page.locator('.type-chip', { hasText: 'Earnings' }).waitFor({ state: 'detached' });
    const response = await fetch(`${ENGINE_ORIGIN}/api/bots/EventTypes?showRetired=true`, {
      headers: { Authorization: `Bearer ${token}` },
    });
    assert.deepEqual(await response.json(), []);
  });
});

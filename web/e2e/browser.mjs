// Debian's Chromium driven by playwright-core; no browser is downloaded.
import { existsSync } from 'node:fs';
import { chromium } from 'playwright-core';
import { ENGINE_ORIGIN } from './engine.mjs';

const CANDIDATES = ['/usr/lib/chromium/chromium', '/usr/bin/chromium', '/usr/bin/chromium-browser'];

export async function launchBrowser() {
  const executablePath = process.env.BREVANT_CHROMIUM ?? CANDIDATES.find((path) => existsSync(path));
  if (!executablePath)
    throw new Error("Chromium not found; scripts/install-deps.sh installs Debian's chromium");
  // Chromium's sandbox refuses to run as root, which the tests are inside the namespace.
  const args = process.getuid?.() === 0 ? ['--no-sandbox'] : [];
  return chromium.launch({ executablePath, args, headless: true });
}

/**
 * A page whose script errors go to `onError` (the console when none is given), or, with a
 * `consoleErrors` list, its console's errors and its script errors into that list, each after the
 * address it came from; every confirmation is accepted when `acceptDialogs` is set. Other options
 * (viewport, downloads) are Playwright's.
 */
export async function openPage(browser, { onError, consoleErrors, acceptDialogs = false, ...options } = {}) {
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 }, ...options });
  if (consoleErrors) {
    page.on('console', (message) => {
      if (message.type() === 'error') consoleErrors.push(`${page.url()}: ${message.text()}`);
    });
    page.on('pageerror', (error) => consoleErrors.push(`${page.url()}: ${error.message}`));
  } else {
    page.on('pageerror', (error) =>
      onError ? onError(error.message) : console.error('[page error]', error.message),
    );
  }
  if (acceptDialogs) page.on('dialog', (dialog) => dialog.accept());
  return page;
}

/** Signs in on the login screen; where the app then goes is for the caller to wait for. */
export async function signIn(page, email, password) {
  await page.goto(`${ENGINE_ORIGIN}/#/login`);
  await page.fill('#login-email', email);
  await page.fill('#login-password', password);
  await page.click('button[type=submit]');
}

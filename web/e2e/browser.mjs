// Debian's Chromium driven by playwright-core; no browser is downloaded.
import { existsSync } from 'node:fs';
import { chromium } from 'playwright-core';

const CANDIDATES = ['/usr/lib/chromium/chromium', '/usr/bin/chromium', '/usr/bin/chromium-browser'];

export async function launchBrowser() {
  const executablePath = process.env.BREVANT_CHROMIUM ?? CANDIDATES.find((path) => existsSync(path));
  if (!executablePath)
    throw new Error("Chromium not found; scripts/install-deps.sh installs Debian's chromium");
  // Chromium's sandbox refuses to run as root, which the tests are inside the namespace.
  const args = process.getuid?.() === 0 ? ['--no-sandbox'] : [];
  return chromium.launch({ executablePath, args, headless: true });
}

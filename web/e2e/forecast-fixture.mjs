// What the forecast screen's browser tests share: the terminal's bar export they import, and its
// import through the screen.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { ENGINE_ORIGIN } from './engine.mjs';

export const START = Date.UTC(2024, 0, 1) / 1000;

/** 30 days of H1 bars in the terminal's own export form, UTF-16LE with its mark. */
export function barFile() {
  const lines = ['<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<TICKVOL>\t<VOL>\t<SPREAD>'];
  let price = 2000;
  for (let h = 0; h < 24 * 30; h++) {
    const d = new Date((START + h * 3600) * 1000);
    const open = price;
    price = 2000 + 40 * Math.sin(h / 30) + h * 0.05 + 3 * Math.sin(h * 1.7);
    const hi = Math.max(open, price) + 1.25;
    const lo = Math.min(open, price) - 1.25;
    const day = d.toISOString().slice(0, 10).replaceAll('-', '.');
    const time = d.toISOString().slice(11, 19);
    lines.push(
      `${day}\t${time}\t${open.toFixed(2)}\t${hi.toFixed(2)}\t${lo.toFixed(2)}\t${price.toFixed(2)}\t${100 + (h % 7)}\t0\t12`,
    );
  }
  const text = '\uFEFF' + lines.join('\r\n') + '\r\n';
  const bytes = Buffer.alloc(text.length * 2);
  for (let i = 0; i < text.length; i++) bytes.writeUInt16LE(text.charCodeAt(i), i * 2);
  return bytes;
}

/** Imports barFile() as `name` (SYMBOL_TIMEFRAME.csv, written in `folder`) through the forecast screen. */
export async function importBarFile(page, folder, name) {
  await page.goto(`${ENGINE_ORIGIN}/#/forecast`);
  const file = join(folder, name);
  writeFileSync(file, barFile());
  await page.click('[data-testid=import-bars]');
  await page.setInputFiles('[data-testid=import-file]', file);
  await page.click('[data-testid=import-run]');
  await page.locator('[data-testid=import-result]').waitFor();
  await page.click('[data-testid=import-close]');
  await page.locator('[data-testid=forecast-status]', { hasText: '500 bars' }).waitFor();
}

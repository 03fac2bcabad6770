// Starts the engine tests' local HTTPS stand-ins (Python scripts in engine/tests/integration): the
// exchange (fake_kucoin.py), which checks every signature, and the market-sentiment index source
// (fake_index.py). Each prints its addresses, keys and CA file as its first line.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { get } from 'node:https';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';

const STAND_INS = resolve(import.meta.dirname, '..', '..', 'engine', 'tests', 'integration');

function startStandIn(script, args, name) {
  const child = spawn('python3', [join(STAND_INS, script), ...args], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  return new Promise((resolveStart, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once('line', (line) => resolveStart({ child, ...JSON.parse(line) }));
    child.once('exit', (code) => reject(new Error(`the ${name} exited with ${code}`)));
  });
}

export function startFakeExchange(folder, ...options) {
  return startStandIn('fake_kucoin.py', [folder, ...options], 'fake exchange');
}

/** The stand-in index source serving `series` ({ fng: [...], altseason: [...] }). */
export function startFakeIndex(folder, series) {
  return startStandIn('fake_index.py', [folder, JSON.stringify(series)], 'fake index');
}

/**
 * Starts a stand-in (`start(folder)`, one of the above) in a new certificate folder and makes the
 * engine started next trust its private CA, through this variable only; `stop()` undoes it all.
 */
export async function trustedStandIn(prefix, start) {
  const folder = mkdtempSync(join(tmpdir(), prefix));
  const removeFolder = () => rmSync(folder, { recursive: true, force: true });
  const fake = await start(folder).catch((error) => {
    removeFolder();
    throw error;
  });
  process.env.BREVANT_EXCHANGE_CA_FILE = fake.ca;
  return {
    ...fake,
    folder,
    stop() {
      fake.child.kill();
      delete process.env.BREVANT_EXCHANGE_CA_FILE;
      removeFolder();
    },
  };
}

/** What the stand-in exchange `fake` took, read over HTTPS trusting only its own CA. */
export function placedOrders(fake) {
  return new Promise((resolveGet, reject) => {
    get(`${fake.futures}/__fake/placed`, { ca: readFileSync(fake.ca) }, (response) => {
      let body = '';
      response.on('data', (chunk) => (body += chunk));
      response.on('end', () => resolveGet(JSON.parse(body).data));
    }).on('error', reject);
  });
}

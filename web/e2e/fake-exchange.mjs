// Starts the local HTTPS stand-in of the exchange (engine/tests/integration/fake_kucoin.py), which
// checks every signature; resolves with its first line: its addresses, keys and CA file.
import { spawn } from 'node:child_process';
import { resolve } from 'node:path';
import { createInterface } from 'node:readline';

const FAKE = resolve(import.meta.dirname, '..', '..', 'engine', 'tests', 'integration', 'fake_kucoin.py');

export function startFakeExchange(folder, ...options) {
  const child = spawn('python3', [FAKE, folder, ...options], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolveStart, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once('line', (line) => resolveStart({ child, ...JSON.parse(line) }));
    child.once('exit', (code) => reject(new Error(`the fake exchange exited with ${code}`)));
  });
}

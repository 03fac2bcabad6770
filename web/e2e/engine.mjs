// Starts the real engine for the browser tests and talks to it over HTTP.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

export const ENGINE_ORIGIN = 'http://127.0.0.1:2020';
const READY_TIMEOUT_MS = 30000;

export function engineBinary() {
  const buildDir = process.env.BREVANT_BUILD_DIR ?? resolve(import.meta.dirname, '..', '..', 'build');
  return join(buildDir, 'bin', 'Brevant');
}

/** Starts the engine with a private data folder (and `args`, such as `--vault PATH`); resolves once it prints "BREVANT_READY". */
export async function startEngine({ args = [] } = {}) {
  const binary = engineBinary();
  if (!existsSync(binary)) {
    throw new Error(
      `Engine binary missing: ${binary}. The browser tests need the engine's web mode; build the engine first.`,
    );
  }
  const dataDir = mkdtempSync(join(tmpdir(), 'brevant-e2e-'));
  const webDir = resolve(import.meta.dirname, '..', 'dist', 'browser');
  // The engine exits when its standard input closes, so it gets a pipe of its own.
  const child = spawn(binary, args, {
    stdio: ['pipe', 'pipe', 'pipe'],
    env: {
      ...process.env,
      BREVANT_DATA_DIR: dataDir,
      BREVANT_RESOURCE_DIR: dataDir,
      BREVANT_WEB_ROOT: webDir,
    },
  });
  let output = '';
  const ready = new Promise((resolveReady, reject) => {
    const timer = setTimeout(
      () => reject(new Error(`Engine not ready after ${READY_TIMEOUT_MS} ms:\n${output}`)),
      READY_TIMEOUT_MS,
    );
    child.stdout.on('data', (chunk) => {
      output += chunk;
      if (output.includes('BREVANT_READY')) {
        clearTimeout(timer);
        resolveReady();
      }
    });
    child.stderr.on('data', (chunk) => (output += chunk));
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`Engine exited with code ${code} before it was ready:\n${output}`));
    });
  });
  await ready;
  return {
    dataDir,
    output: () => output,
    async stop() {
      child.stdin.end();
      await new Promise((r) => (child.exitCode !== null ? r() : child.once('exit', r)));
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

/** A request (with the sign-in `token`, when given) whose status, text and JSON, if any, are answered. */
export async function api(method, path, body, token) {
  const response = await fetch(ENGINE_ORIGIN + path, {
    method,
    headers: {
      ...(token === undefined ? {} : { Authorization: `Bearer ${token}` }),
      ...(body === undefined ? {} : { 'Content-Type': 'application/json' }),
    },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  let json = null;
  try {
    json = JSON.parse(text);
  } catch {
    /* a text answer */
  }
  return { status: response.status, text, json };
}

/** A request with the sign-in token that must succeed; answers the parsed JSON (null when empty). */
export async function signedCall(token, method, path, body) {
  const response = await fetch(ENGINE_ORIGIN + path, {
    method,
    headers: {
      Authorization: `Bearer ${token}`,
      ...(body === undefined ? {} : { 'Content-Type': 'application/json' }),
    },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  assert.ok(response.status < 300, `${method} ${path} answered ${response.status}: ${text}`);
  return text ? JSON.parse(text) : null;
}

/** Makes an unencrypted vault at `path` whose first user is `email`. */
export async function createVault(path, email, password) {
  const created = await api('POST', '/api/vault/CreateVault', {
    path,
    secured: false,
    email,
    cred: password,
  });
  assert.ok(created.status < 300, `CreateVault answered ${created.status}: ${created.text}`);
}

/** Opens the unencrypted vault at `path`. */
export async function switchVault(path) {
  const opened = await api('POST', '/api/vault/SwitchVault', { path, pwd: null });
  assert.ok(opened.status < 300, `SwitchVault answered ${opened.status}: ${opened.text}`);
}

/** The sign-in token of a user of the open vault. */
export async function signInToken(email, password) {
  return (await api('POST', '/api/token', { username: email, password })).json.access_token;
}

/**
 * Starts the engine on a new vault `name` that `seed(path)` wrote into while no engine held it open.
 * The vault lies in a new folder (prefix `prefix`) beside the server's own vault, where the engine
 * makes and opens vaults. Answers the running engine and the folder, which is the caller's to remove.
 */
export async function startOnSeededVault({ prefix, name, email, password, seed }) {
  const folder = mkdtempSync(join(tmpdir(), prefix));
  const path = join(folder, name);
  const args = ['--vault', join(folder, 'server.sqlite')];
  const first = await startEngine({ args });
  try {
    await createVault(path, email, password);
  } finally {
    await first.stop();
  }
  seed(path);
  const engine = await startEngine({ args });
  try {
    await switchVault(path);
  } catch (error) {
    await engine.stop();
    throw error;
  }
  return { engine, folder };
}

/** The sentence an engine error answer carries, the way the UI derives it. */
export function sentenceOf(answer) {
  if (answer.json === null || typeof answer.json === 'string') return (answer.json ?? answer.text).trim();
  for (const key of ['detail', 'Message', 'message', 'error', 'title']) {
    if (typeof answer.json[key] === 'string' && answer.json[key].trim()) return answer.json[key].trim();
  }
  return answer.text.trim();
}

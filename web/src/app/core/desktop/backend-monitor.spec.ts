import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge } from '../../../testing/fake-bridge';
import { BackendMonitor } from './backend-monitor';
import { EngineStatus, phaseLabel } from './engine-status';

const status = (state: EngineStatus['state'], extra: Partial<EngineStatus> = {}): EngineStatus => ({
  state,
  pid: 41,
  uptime_secs: null,
  restart_count: 0,
  message: null,
  phase: null,
  ...extra,
});

/** A host whose engine status follows `script(elapsed ms)`; healthy when `healthy(elapsed)`. */
function setup(script: (ms: number) => EngineStatus, healthy: (ms: number) => boolean = () => false) {
  const bridge = new FakeBridge();
  const start = Date.now();
  bridge.commands = {
    get_process_status: () => script(Date.now() - start),
    backend_health: () => {
      if (!healthy(Date.now() - start)) throw 'unreachable';
      return 'status: healthy';
    },
    restart_backend: () => 'restart initiated',
  };
  const error = vi.fn();
  const monitor = new BackendMonitor({
    insideHost: () => true,
    bridge: async () => bridge,
    now: () => Date.now(),
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    error,
  });
  return { monitor, bridge, error, start };
}

/** Settles `promise` while fake time runs for at most `ms`; undefined when still pending. */
async function within<T>(promise: Promise<T>, ms: number): Promise<T | undefined> {
  let result: T | undefined;
  let settled = false;
  void promise.then((v) => {
    result = v;
    settled = true;
  });
  for (let t = 0; t < ms && !settled; t += 250) await vi.advanceTimersByTimeAsync(250);
  return settled ? result : undefined;
}

describe('BackendMonitor.ensureReady', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('gives up on an engine stuck in one phase with the same pid and count after the budget', async () => {
    const { monitor, start } = setup(() => status('starting', { phase: 'migrating-vault' }));
    let endedAt = 0;
    const ready = monitor.ensureReady().then((r) => ((endedAt = Date.now() - start), r));
    expect(await within(ready, 10 * 60_000)).toBe(false);
    expect(endedAt).toBeGreaterThan(120_000);
    expect(endedAt).toBeLessThan(122_000);
  });

  it('keeps waiting while the phase changes every minute, then answers ready', async () => {
    const phases = ['config', 'listening', 'migrating-vault', 'backup', 'init'];
    const tenMinutes = 10 * 60_000;
    const { monitor } = setup(
      (ms) =>
        ms < tenMinutes
          ? status('starting', { phase: phases[Math.floor(ms / 60_000) % phases.length] })
          : status('running'),
      (ms) => ms >= tenMinutes,
    );
    const ready = monitor.ensureReady();
    expect(await within(ready, tenMinutes - 1000)).toBeUndefined();
    expect(await within(ready, 5000)).toBe(true);
  });

  it.each([
    ['stopped for 16 s ends not ready', (ms: number) => status('stopped'), 20_000, false],
    [
      'stopped for 10 s then starting keeps waiting',
      (ms: number) => (ms < 10_000 ? status('stopped') : status('starting', { phase: 'config' })),
      20_000,
      undefined,
    ],
  ])('%s', async (_name, script, runFor, expected) => {
    const { monitor } = setup(script);
    expect(await within(monitor.ensureReady(), runFor)).toBe(expected);
  });

  it('answers not ready at once when the engine crashed', async () => {
    const { monitor } = setup(() => status('crashed', { message: 'The engine ended (exit code 3)' }));
    expect(await within(monitor.ensureReady(), 1000)).toBe(false);
    expect(monitor.lastStatus?.message).toBe('The engine ended (exit code 3)');
  });

  it('shares one wait among callers, reports events to each and removes its listener', async () => {
    const { monitor, bridge } = setup(
      (ms) => (ms < 3000 ? status('starting', { phase: 'config' }) : status('running')),
      (ms) => ms >= 3000,
    );
    const first = vi.fn();
    const second = vi.fn();
    const a = monitor.ensureReady(undefined, first);
    const b = monitor.ensureReady(undefined, second);
    await vi.advanceTimersByTimeAsync(600);
    bridge.emit('process-state-changed', status('starting', { phase: 'init' }));
    expect(second).toHaveBeenCalledWith(expect.objectContaining({ phase: 'init' }));
    expect(await within(Promise.all([a, b]), 5000)).toEqual([true, true]);
    expect(first).toHaveBeenCalledWith(expect.objectContaining({ phase: 'config' }));
    expect(bridge.count('get_process_status')).toBeLessThan(10);
    expect(bridge.listeners('process-state-changed')).toBe(0);
  });

  it('answers ready outside the host without asking anything', async () => {
    const monitor = new BackendMonitor({
      insideHost: () => false,
      bridge: () => Promise.reject(new Error('not loaded')),
      now: () => Date.now(),
      sleep: async () => undefined,
      error: vi.fn(),
    });
    expect(await monitor.ensureReady()).toBe(true);
    expect(await monitor.isHealthy()).toBe(true);
    expect(await monitor.status()).toBeNull();
  });
});

describe('BackendMonitor.restart', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('lets the old crash clear, then waits for the new engine', async () => {
    const { monitor, bridge } = setup(
      (ms) => (ms < 2000 ? status('crashed') : ms < 4000 ? status('starting') : status('running')),
      (ms) => ms >= 4000,
    );
    expect(await within(monitor.restart(), 10_000)).toBe(true);
    expect(bridge.count('restart_backend')).toBe(1);
  });

  it('answers not ready and logs when the host refuses the restart', async () => {
    const { monitor, bridge, error } = setup(() => status('crashed'));
    bridge.commands['restart_backend'] = () => {
      throw 'refused';
    };
    expect(await within(monitor.restart(), 1000)).toBe(false);
    expect(error).toHaveBeenCalledWith('[Backend] Restart failed:', 'refused');
  });
});

describe('phaseLabel', () => {
  it.each([
    ['config', 'Loading configuration…'],
    ['migrating-vault', 'Upgrading the vault…'],
    ['restarting', 'Restarting the server…'],
    [null, 'Starting the Brevant server…'],
    ['toString', 'Starting the Brevant server…'],
  ])('%s', (phase, label) => expect(phaseLabel(phase)).toBe(label));
});

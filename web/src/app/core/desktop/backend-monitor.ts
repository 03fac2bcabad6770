import { DesktopBridge } from './desktop-bridge';
import { EngineStatus, isEngineStatus, phaseLabel, progressKey } from './engine-status';

export const READY_BUDGET_MS = 120_000;
export const POLL_INTERVAL_MS = 500;
export const STOPPED_GRACE_MS = 15_000;
export const CRASH_GRACE_MS = 10_000;

export type ProgressCallback = (status: EngineStatus) => void;

/** What the monitor needs from its surroundings; tests give it a fake bridge and fake timers. */
export interface BackendEnv {
  insideHost: () => boolean;
  bridge: () => Promise<DesktopBridge>;
  now: () => number;
  sleep: (ms: number) => Promise<void>;
  error: (message: string, ...details: unknown[]) => void;
}

/**
 * The engine as the host reports it. Outside the host every check answers "ready", so the UI
 * works against a reachable engine of the web setup.
 */
export class BackendMonitor {
  private last: EngineStatus | null = null;
  private wait: Promise<boolean> | null = null;
  private readonly callbacks = new Set<ProgressCallback>();

  constructor(private readonly env: BackendEnv) {}

  /** The last status object seen. */
  get lastStatus(): EngineStatus | null {
    return this.last;
  }

  /** The translation key of a start-up phase's label. */
  phaseLabel(phase: string | null | undefined): string {
    return phaseLabel(phase);
  }

  /** The engine status, or null outside the host or when the host gives none. */
  async status(): Promise<EngineStatus | null> {
    if (!this.env.insideHost()) return null;
    try {
      const status = await (await this.env.bridge()).invoke('get_process_status');
      return isEngineStatus(status) ? status : null;
    } catch {
      return null;
    }
  }

  /** One health probe through the host; true outside the host. */
  async isHealthy(): Promise<boolean> {
    if (!this.env.insideHost()) return true;
    try {
      await (await this.env.bridge()).invoke('backend_health');
      return true;
    } catch {
      return false;
    }
  }

  /** Waits until the engine serves requests; concurrent callers share one wait. */
  ensureReady(budgetMs = READY_BUDGET_MS, onProgress?: ProgressCallback): Promise<boolean> {
    if (!this.env.insideHost()) return Promise.resolve(true);
    if (onProgress) this.callbacks.add(onProgress);
    this.wait ??= this.waitForEngine(budgetMs).finally(() => {
      this.wait = null;
      this.callbacks.clear();
    });
    const shared = this.wait;
    return onProgress ? shared.finally(() => this.callbacks.delete(onProgress)) : shared;
  }

  /** Asks the host for a restart, lets the old process's crash clear, then waits as `ensureReady`. */
  async restart(budgetMs = READY_BUDGET_MS, onProgress?: ProgressCallback): Promise<boolean> {
    // Outside the host there is nothing to restart; the caller's retry finds the engine or not.
    if (!this.env.insideHost()) return true;
    try {
      await (await this.env.bridge()).invoke('restart_backend');
    } catch (error) {
      this.env.error('[Backend] Restart failed:', error);
      return false;
    }
    const graceEnd = this.env.now() + CRASH_GRACE_MS;
    while (this.env.now() < graceEnd) {
      const status = await this.status();
      if (status) this.seen(status, onProgress);
      if (status?.state !== 'crashed') break;
      await this.env.sleep(POLL_INTERVAL_MS);
    }
    return this.ensureReady(budgetMs, onProgress);
  }

  private seen(status: EngineStatus, extra?: ProgressCallback): void {
    this.last = status;
    for (const callback of this.callbacks) callback(status);
    if (extra && !this.callbacks.has(extra)) extra(status);
  }

  private async waitForEngine(budgetMs: number): Promise<boolean> {
    if (await this.isHealthy()) return true;
    const { now, sleep } = this.env;
    const bridge = await this.env.bridge();
    const unlisten = await bridge.listen('process-state-changed', (payload) => {
      if (isEngineStatus(payload)) this.seen(payload);
    });
    try {
      let key: string | null = null;
      let keySince = now();
      let stoppedSince: number | null = null;
      for (;;) {
        const status = await this.status();
        if (status) this.seen(status);
        if (status?.state === 'running' && (await this.isHealthy())) return true;
        if (status?.state === 'crashed') return false;
        if (status?.state === 'stopped') {
          stoppedSince ??= now();
          if (now() - stoppedSince > STOPPED_GRACE_MS) return false;
        } else if (status) stoppedSince = null;
        const next = progressKey(status);
        if (next !== key) {
          key = next;
          keySince = now();
        } else if (now() - keySince > budgetMs) return false;
        await sleep(POLL_INTERVAL_MS);
        if (await this.isHealthy()) return true;
      }
    } finally {
      unlisten();
    }
  }
}

import { signal } from '@angular/core';
import { BehaviorSubject, Observable } from 'rxjs';
import { errorMessage } from '../api-error';
import { DesktopBridge } from './desktop-bridge';
import { UpdateInfo } from './host-commands';

export type UpdateStage = 'idle' | 'checking' | 'available' | 'downloading' | 'ready' | 'failed';

/** The host's update flow as the UI follows it. */
export interface UpdateStatus {
  stage: UpdateStage;
  version: string;
  notes: string | null;
  /** 0 to 100, or null while the download's size is unknown. */
  percent: number | null;
  error: string | null;
}

export const INITIAL_UPDATE_STATUS: UpdateStatus = {
  stage: 'idle',
  version: '',
  notes: null,
  percent: null,
  error: null,
};

export function downloadPercent(downloaded: unknown, total: unknown): number | null {
  if (typeof downloaded !== 'number' || typeof total !== 'number' || total <= 0) return null;
  return Math.min(100, Math.round((downloaded / total) * 100));
}

export interface UpdateEnv {
  /** The desktop build: every operation does nothing outside it. */
  isDesktop: () => boolean;
  insideHost: () => boolean;
  bridge: () => Promise<DesktopBridge>;
}

/** The desktop update flow: stages driven by the host's four events and its update commands. */
export class DesktopUpdateFlow {
  private readonly state = signal<UpdateStatus>(INITIAL_UPDATE_STATUS);
  private readonly subject = new BehaviorSubject<UpdateStatus>(INITIAL_UPDATE_STATUS);
  private subscribed = false;

  /** The current status. */
  readonly status = this.state.asReadonly();
  /** The status as it changes. */
  readonly status$: Observable<UpdateStatus> = this.subject.asObservable();

  constructor(private readonly env: UpdateEnv) {}

  get isDesktop(): boolean {
    return this.env.isDesktop();
  }

  /** Subscribes to the host's update events once and restores a release staged before a reload. */
  async init(): Promise<void> {
    if (!this.env.isDesktop() || this.subscribed || !this.env.insideHost()) return;
    this.subscribed = true;
    const bridge = await this.env.bridge();
    await Promise.all([
      bridge.listen('update-available', (p) => {
        const info = (p ?? {}) as UpdateInfo;
        this.set({ stage: 'available', version: String(info.version ?? ''), notes: info.notes ?? null });
      }),
      bridge.listen('update-progress', (p) => {
        const { downloaded, total } = (p ?? {}) as { downloaded?: unknown; total?: unknown };
        this.set({ stage: 'downloading', percent: downloadPercent(downloaded, total) });
      }),
      bridge.listen('update-ready', (p) =>
        this.set({ stage: 'ready', version: String(p ?? ''), percent: 100 }),
      ),
      bridge.listen('update-failed', (p) => this.set({ stage: 'failed', error: errorMessage(p) })),
    ]);
    try {
      const staged = await bridge.invoke('pending_update');
      if (typeof staged === 'string' && staged) this.set({ stage: 'ready', version: staged, percent: 100 });
    } catch {
      // no staged release known
    }
  }

  /** True when an update is available or already being handled. */
  async check(): Promise<boolean> {
    if (!this.env.isDesktop()) return false;
    const stage = this.state().stage;
    if (stage === 'ready' || stage === 'downloading') return true;
    this.set({ stage: 'checking', error: null });
    try {
      const info = await (await this.env.bridge()).invoke('check_for_update');
      if (info?.available) {
        this.set({ stage: 'available', version: String(info.version ?? ''), notes: info.notes ?? null });
        return true;
      }
      this.set({ stage: 'idle', version: '' });
      return false;
    } catch (error) {
      this.set({ stage: 'failed', error: errorMessage(error) });
      return false;
    }
  }

  async download(): Promise<void> {
    if (!this.env.isDesktop() || this.state().stage === 'downloading') return;
    this.set({ stage: 'downloading', percent: 0, error: null });
    try {
      const staged = await (await this.env.bridge()).invoke('download_update');
      // "update-ready" normally arrives first; the answer covers a lost event.
      if (this.state().stage === 'downloading')
        this.set({
          stage: 'ready',
          version: typeof staged === 'string' && staged ? staged : this.state().version,
          percent: 100,
        });
    } catch (error) {
      this.set({ stage: 'failed', error: errorMessage(error) });
    }
  }

  async installAndRestart(): Promise<void> {
    if (!this.env.isDesktop() || this.state().stage !== 'ready') return;
    try {
      await (await this.env.bridge()).invoke('install_update');
    } catch (error) {
      this.set({ stage: 'failed', error: errorMessage(error) });
    }
  }

  dismiss(): void {
    if (this.env.isDesktop()) this.set({ stage: 'idle' });
  }

  /** The host's version when it differs from the engine's real build version; null otherwise. */
  async shellVersionMismatch(
    engineVersion: string | null | undefined,
    source?: string | null,
  ): Promise<string | null> {
    const backend = engineVersion?.trim();
    if (!this.env.isDesktop() || !backend || source === 'fallback') return null;
    try {
      const shell = await (await this.env.bridge()).invoke('app_version');
      return typeof shell === 'string' && shell && shell !== backend ? shell : null;
    } catch {
      return null;
    }
  }

  private set(change: Partial<UpdateStatus>): void {
    const next = { ...this.state(), ...change };
    this.state.set(next);
    this.subject.next(next);
  }
}

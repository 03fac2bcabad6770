import { DestroyRef, Injectable, inject, signal } from '@angular/core';
import { Observable, firstValueFrom, throwError, timeout } from 'rxjs';
import { errorMessage } from '../core/api-error';
import type { NoticeType } from '../core/notify.service';
import { I18nService } from '../core/i18n/i18n.service';

/** One notice of the bots screen. */
export interface DeskNotice {
  id: number;
  text: string;
  type: NoticeType;
}

/** How long a brain call may take before the screen gives up on it. */
export const BRAIN_CALL_LIMIT_MS = 2_100_000;
const NOTICE_LIFE_MS = 5000;
const TICK_MS = 1000;

/**
 * What the bots screen's parts share: its notices (shown at the top of the prompt bar) and the
 * brain calls under way with the time since the first of them started.
 */
@Injectable()
export class BotsDesk {
  private readonly texts = inject(I18nService);
  readonly notices = signal<readonly DeskNotice[]>([]);
  /** Brain calls under way. */
  readonly live = signal(0);
  /** Milliseconds since the first of the running brain calls started; 0 when none runs. */
  readonly elapsedMs = signal(0);
  private nextId = 1;
  private startedAt = 0;
  private ticker: ReturnType<typeof setInterval> | null = null;
  private readonly timers = new Set<ReturnType<typeof setTimeout>>();

  constructor() {
    inject(DestroyRef).onDestroy(() => {
      this.stopTicker();
      this.timers.forEach(clearTimeout);
    });
  }

  notify(text: string, type: NoticeType = 'info', lifeMs = NOTICE_LIFE_MS): void {
    const notice = { id: this.nextId++, text, type };
    this.notices.update((all) => [...all, notice]);
    this.later(() => this.dismiss(notice.id), lifeMs);
  }

  /** Runs `fn` after `ms`, unless the screen has been left by then. */
  later(fn: () => void, ms: number): void {
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      fn();
    }, ms);
    this.timers.add(timer);
  }

  /** The readable message of a failure. */
  message(error: unknown): string {
    return errorMessage(error);
  }

  notifyError(error: unknown, prefix?: string): void {
    const message = errorMessage(error);
    console.error('[Bots]', message);
    this.notify(prefix ? `${prefix}: ${message}` : message, 'error');
  }

  dismiss(id: number): void {
    this.notices.update((all) => all.filter((n) => n.id !== id));
  }

  /** Runs one brain call, counted while it runs; its answer and how long it took. */
  async brainCall<T>(call: Observable<T>): Promise<{ answer: T; tookMs: number }> {
    const started = Date.now();
    if (this.live() === 0) this.startTicker(started);
    this.live.update((n) => n + 1);
    try {
      const answer = await firstValueFrom(
        call.pipe(
          timeout({
            first: BRAIN_CALL_LIMIT_MS,
            with: () =>
              throwError(
                () => new Error(this.texts.t('HTTP timeout: server did not respond within 35 minutes')),
              ),
          }),
        ),
      );
      return { answer, tookMs: Date.now() - started };
    } finally {
      this.live.update((n) => n - 1);
      if (this.live() === 0) this.stopTicker();
    }
  }

  private startTicker(started: number): void {
    this.startedAt = started;
    this.elapsedMs.set(0);
    this.ticker = setInterval(() => this.elapsedMs.set(Date.now() - this.startedAt), TICK_MS);
  }

  private stopTicker(): void {
    if (this.ticker) clearInterval(this.ticker);
    this.ticker = null;
    this.elapsedMs.set(0);
  }
}

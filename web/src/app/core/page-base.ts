import { Directive, OnDestroy, inject } from '@angular/core';
import { Subject, Subscription } from 'rxjs';
import { errorMessage } from './api-error';
import { HubClient, SocketEnvelope } from './hub-connection';
import { HubSocketService } from './hub-socket.service';
import { I18nService } from './i18n/i18n.service';
import { NotifyService } from './notify.service';
import { SessionRecord } from './session';
import { SessionStore } from './session-store.service';

/** What every page shares: a subscription bag, the session and the notices. */
@Directive()
export abstract class PageBase implements OnDestroy {
  protected readonly notify = inject(NotifyService);
  private readonly sessionStore = inject(SessionStore);
  /** Released when the page is destroyed. */
  protected readonly subscriptions = new Subscription();
  /** Emits once when the page is destroyed (for takeUntil). */
  protected readonly destroyed$ = new Subject<void>();
  showRetired = false;

  get currentStoredUser(): SessionRecord | null {
    return this.sessionStore.current();
  }

  ngOnDestroy(): void {
    this.subscriptions.unsubscribe();
    this.destroyed$.next();
    this.destroyed$.complete();
  }

  extractErrorMessage(error: unknown): string {
    return errorMessage(error);
  }

  logNotifyError(error: unknown, prefix?: string): void {
    this.notify.showError(error, prefix);
  }
  logNotifySuccess(message: string, lifeMs?: number): void {
    this.notify.showToast(message, 'success', lifeMs);
  }
  logNotifyWarning(message: string, lifeMs?: number): void {
    this.notify.showToast(message, 'warning', lifeMs);
  }
  logNotifyInfo(message: string, lifeMs?: number): void {
    this.notify.showToast(message, 'info', lifeMs);
  }
  logConsoleError(error: unknown): void {
    console.error(this.extractErrorMessage(error), error);
  }
}

/** A page that listens to the engine hub while it is shown. */
@Directive()
export abstract class SocketPageBase extends PageBase implements HubClient {
  protected readonly hub = inject(HubSocketService);
  private readonly i18n = inject(I18nService);

  connectWs(): void {
    this.hub.doConnect(this);
  }

  disconnectWs(): void {
    this.hub.doDisconnect(this);
  }

  override ngOnDestroy(): void {
    this.disconnectWs();
    super.ngOnDestroy();
  }

  /** The envelope's `Message` as JSON; null when empty or malformed. */
  parseWsPayload<T = unknown>(envelope: SocketEnvelope): T | null {
    return parseWsPayload<T>(envelope);
  }

  onOpen(): void {}
  onClose(_event?: unknown): void {}
  onMessage(_envelope: SocketEnvelope): void {}
  onError(socketUrl: string): void {
    const where = socketUrl ? `: ${socketUrl.split('?')[0]}` : '';
    this.notify.showToast(
      `${this.i18n.t('WebSocket Connection Error')}${where}${this.i18n.t(' — retrying…')}`,
      'warning',
    );
  }
}

export function parseWsPayload<T = unknown>(envelope: SocketEnvelope): T | null {
  if (!envelope?.Message) return null;
  try {
    return JSON.parse(envelope.Message) as T;
  } catch {
    console.warn('WebSocket: malformed payload ignored');
    return null;
  }
}

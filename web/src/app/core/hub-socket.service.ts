import { DestroyRef, Injectable, inject } from '@angular/core';
import { BehaviorSubject, Subject } from 'rxjs';
import { AppConfigService } from './app-config.service';
import { AuthenticationService } from './authentication.service';
import { HubClient, HubConnection, HubState, hubUrl, SocketEnvelope } from './hub-connection';
import { SessionStore } from './session-store.service';

/** The UI's one WebSocket to the engine hub, shared by every page and service. */
@Injectable({ providedIn: 'root' })
export class HubSocketService {
  private readonly config = inject(AppConfigService);
  private readonly session = inject(SessionStore);
  private readonly auth = inject(AuthenticationService);

  /** Every parsed envelope. */
  readonly messages$ = new Subject<SocketEnvelope>();
  readonly connectionState$ = new BehaviorSubject<HubState>('Disconnected');

  private readonly connection = new HubConnection({
    createSocket: (url) => new WebSocket(url),
    url: () => hubUrl(this.config.baseURL, location, this.session.current()?.access_token ?? null),
    sessionValid: () => this.auth.isAuthenticated(),
    // A session that ran out sends the user to sign in again; one ended on purpose (signing out,
    // switching vaults, whose sockets the engine closes) just leaves the hub closed.
    sessionExpired: () => {
      if (this.auth.currentUserValue !== null) this.auth.signOutAndRedirect();
    },
    now: () => Date.now(),
    warn: (message, ...details) => console.warn(message, ...details),
    onState: (state) => this.connectionState$.next(state),
    onEnvelope: (envelope) => this.messages$.next(envelope),
  });

  constructor() {
    const online = () => this.connection.handleOnline();
    const offline = () => this.connection.handleOffline();
    const visible = () => document.visibilityState === 'visible' && this.connection.handleVisible();
    window.addEventListener('online', online);
    window.addEventListener('offline', offline);
    document.addEventListener('visibilitychange', visible);
    inject(DestroyRef).onDestroy(() => {
      window.removeEventListener('online', online);
      window.removeEventListener('offline', offline);
      document.removeEventListener('visibilitychange', visible);
      this.connection.disconnect();
    });
  }

  doConnect(client: HubClient): void {
    this.connection.connect(client);
  }

  /** Without a client: every client. */
  doDisconnect(client?: HubClient): void {
    this.connection.disconnect(client);
  }

  doSend(envelope: SocketEnvelope): void {
    this.connection.send(envelope);
  }

  reconnectNow(): void {
    this.connection.reconnectNow();
  }

  isConnected(): boolean {
    return this.connection.isConnected();
  }
}

export const HUB_PATH = '/hub/dashboard';
export const RECONNECT_DELAYS_MS: readonly number[] = [0, 1000, 3000, 10000, 30000];
export const MAX_PENDING_MESSAGES = 100;
export const HEARTBEAT_CHECK_INTERVAL_MS = 15000;
export const HEARTBEAT_TIMEOUT_MS = 75000;
export const ERROR_NOTIFY_AFTER_ATTEMPTS = 5;

/** Every hub frame, both ways. `Message` holds JSON text for structured payloads. */
export interface SocketEnvelope {
  Type: number;
  From: string;
  Message: string;
  Key?: string;
}

export type HubState = 'Disconnected' | 'Connecting' | 'Connected' | 'Reconnecting';

/** A page or service that keeps the hub open while registered. */
export interface HubClient {
  onOpen(): void;
  onClose(event?: unknown): void;
  onMessage(envelope: SocketEnvelope): void;
  onError(socketUrl: string): void;
}

/** The part of the browser WebSocket the connection uses. */
export interface SocketLike {
  readonly readyState: number;
  send(data: string): void;
  close(code?: number, reason?: string): void;
  onopen: ((event: Event) => void) | null;
  onmessage: ((event: MessageEvent) => void) | null;
  onerror: ((event: Event) => void) | null;
  onclose: ((event: CloseEvent) => void) | null;
}

const CONNECTING = 0;
const OPEN = 1;

/** The engine's hub address, derived from `baseURL` (or the page's own origin). */
export function hubUrl(
  baseURL: string,
  page: { protocol: string; host: string; origin: string },
  token: string | null,
): string {
  let base = (baseURL || page.origin).trim().replace(/\/+$/, '');
  if (/^https:/i.test(base)) base = 'wss:' + base.slice(6);
  else if (/^http:/i.test(base)) base = 'ws:' + base.slice(5);
  else if (!/^wss?:/i.test(base)) {
    const scheme = page.protocol === 'https:' ? 'wss:' : 'ws:';
    base = `${scheme}//${page.host}${base.startsWith('/') ? '' : '/'}${base}`;
  }
  const url = base + HUB_PATH;
  return token ? `${url}?access_token=${encodeURIComponent(token)}` : url;
}

/** What the connection needs from the UI around it. */
export interface HubEnvironment {
  createSocket(url: string): SocketLike;
  url(): string;
  sessionValid(): boolean;
  sessionExpired(): void;
  now(): number;
  warn(message: string, ...details: unknown[]): void;
  onState(state: HubState): void;
  onEnvelope(envelope: SocketEnvelope): void;
}

/** The UI's one socket to the hub: reconnects with back-off, queues while down, watches for silence. */
export class HubConnection {
  private readonly clients = new Set<HubClient>();
  private socket: SocketLike | null = null;
  private reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  private heartbeatTimer: ReturnType<typeof setInterval> | null = null;
  private attempts = 0;
  private errorNotified = false;
  private closeRequested = false;
  private pending: string[] = [];
  private lastActivity = 0;
  private currentState: HubState = 'Disconnected';

  constructor(private readonly env: HubEnvironment) {}

  get state(): HubState {
    return this.currentState;
  }

  get pendingCount(): number {
    return this.pending.length;
  }

  isConnected(): boolean {
    return this.socket?.readyState === OPEN;
  }

  connect(client: HubClient): void {
    this.clients.add(client);
    this.closeRequested = false;
    if (this.socket?.readyState === OPEN) {
      client.onOpen();
      return;
    }
    if (this.socket?.readyState === CONNECTING || this.reconnectTimer !== null) return;
    this.open(false);
  }

  disconnect(client?: HubClient): void {
    if (client) this.clients.delete(client);
    else this.clients.clear();
    if (this.clients.size > 0) return;
    this.closeRequested = true;
    this.clearTimers();
    this.pending = [];
    const socket = this.socket;
    this.socket = null;
    socket?.close(1000, 'client disconnect');
    this.setState('Disconnected');
  }

  send(envelope: SocketEnvelope): void {
    const text = JSON.stringify(envelope);
    if (this.socket?.readyState === OPEN) {
      this.socket.send(text);
      return;
    }
    if (this.closeRequested) return;
    if (this.pending.length >= MAX_PENDING_MESSAGES) this.pending.shift();
    this.pending.push(text);
  }

  /** Drops the current socket, if any, and opens a new one at once. */
  reconnectNow(): void {
    if (this.reconnectTimer !== null) clearTimeout(this.reconnectTimer);
    this.reconnectTimer = null;
    this.stopHeartbeat();
    const socket = this.socket;
    this.socket = null;
    socket?.close(1000, 'reconnecting now');
    if (this.clients.size > 0) this.open(true);
  }

  handleOnline(): void {
    if (this.clients.size > 0 && !this.isConnected()) this.reconnectNow();
  }

  handleOffline(): void {
    this.setState('Disconnected');
  }

  handleVisible(): void {
    if (this.clients.size === 0) return;
    const down = this.socket === null || this.socket.readyState > OPEN;
    // Timers of a hidden page may have been held back: long silence reconnects whatever the socket is doing.
    if ((down && this.reconnectTimer === null) || this.silentMs() > HEARTBEAT_TIMEOUT_MS) this.reconnectNow();
  }

  private silentMs(): number {
    return this.env.now() - this.lastActivity;
  }

  private open(reconnect: boolean): void {
    if (!this.env.sessionValid()) {
      this.env.warn('WebSocket: session expired, not reconnecting');
      this.disconnect();
      this.env.sessionExpired();
      return;
    }
    this.setState(reconnect ? 'Reconnecting' : 'Connecting');
    this.lastActivity = this.env.now();
    const url = this.env.url();
    const socket = this.env.createSocket(url);
    this.socket = socket;
    // Each handler first checks that its socket is still the current one.
    socket.onopen = () => {
      if (this.socket !== socket) return;
      this.attempts = 0;
      this.errorNotified = false;
      this.setState('Connected');
      const queued = this.pending;
      this.pending = [];
      for (const text of queued) socket.send(text);
      this.startHeartbeat();
      this.eachClient((c) => c.onOpen());
    };
    socket.onmessage = (event) => {
      if (this.socket !== socket) return;
      this.lastActivity = this.env.now();
      let envelope: SocketEnvelope;
      try {
        envelope = JSON.parse(String(event.data)) as SocketEnvelope;
        if (typeof envelope !== 'object' || envelope === null) throw new Error('not an object');
      } catch {
        this.env.warn('WebSocket: malformed message ignored');
        return;
      }
      this.env.onEnvelope(envelope);
      this.eachClient((c) => c.onMessage(envelope));
    };
    socket.onerror = () => {
      if (this.socket !== socket) return;
      if (!this.errorNotified && this.attempts >= ERROR_NOTIFY_AFTER_ATTEMPTS) {
        this.errorNotified = true;
        const shown = url.split('?')[0];
        this.eachClient((c) => c.onError(shown));
      }
    };
    socket.onclose = (event) => {
      if (this.socket !== socket) return;
      this.socket = null;
      this.stopHeartbeat();
      this.eachClient((c) => c.onClose(event));
      if (this.clients.size > 0 && !this.closeRequested) this.scheduleReconnect();
      else this.setState('Disconnected');
    };
  }

  private scheduleReconnect(): void {
    const delay = RECONNECT_DELAYS_MS[Math.min(this.attempts, RECONNECT_DELAYS_MS.length - 1)];
    this.attempts++;
    this.setState('Reconnecting');
    this.reconnectTimer = setTimeout(() => {
      this.reconnectTimer = null;
      this.open(true);
    }, delay);
  }

  private startHeartbeat(): void {
    this.stopHeartbeat();
    this.heartbeatTimer = setInterval(() => {
      if (!this.isConnected()) return;
      const silent = this.silentMs();
      if (silent > HEARTBEAT_TIMEOUT_MS) {
        this.env.warn(`WebSocket: no message for ${Math.round(silent / 1000)} s, reconnecting`);
        this.reconnectNow();
      }
    }, HEARTBEAT_CHECK_INTERVAL_MS);
  }

  private stopHeartbeat(): void {
    if (this.heartbeatTimer !== null) clearInterval(this.heartbeatTimer);
    this.heartbeatTimer = null;
  }

  private clearTimers(): void {
    if (this.reconnectTimer !== null) clearTimeout(this.reconnectTimer);
    this.reconnectTimer = null;
    this.stopHeartbeat();
  }

  private eachClient(call: (client: HubClient) => void): void {
    for (const client of [...this.clients]) {
      try {
        call(client);
      } catch (error) {
        this.env.warn('WebSocket: a page callback failed', error);
      }
    }
  }

  private setState(state: HubState): void {
    if (this.currentState === state) return;
    this.currentState = state;
    this.env.onState(state);
  }
}

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HubClient, HubConnection, hubUrl, SocketLike } from './hub-connection';

class FakeSocket implements SocketLike {
  readyState = 0;
  sent: string[] = [];
  closed: { code?: number; reason?: string } | null = null;
  onopen: SocketLike['onopen'] = null;
  onmessage: SocketLike['onmessage'] = null;
  onerror: SocketLike['onerror'] = null;
  onclose: SocketLike['onclose'] = null;
  constructor(readonly url: string) {}
  send(data: string) {
    this.sent.push(data);
  }
  close(code?: number, reason?: string) {
    this.closed = { code, reason };
    this.readyState = 3;
  }
  open() {
    this.readyState = 1;
    this.onopen?.({} as Event);
  }
  drop() {
    this.readyState = 3;
    this.onclose?.({} as CloseEvent);
  }
}

function setup(sessionValid = true) {
  const sockets: FakeSocket[] = [];
  const env = {
    createSocket: (url: string) => {
      const s = new FakeSocket(url);
      sockets.push(s);
      return s;
    },
    url: () => 'ws://127.0.0.1:2020/hub/dashboard?access_token=t',
    sessionValid: () => sessionValid,
    sessionExpired: vi.fn(),
    now: () => Date.now(),
    warn: vi.fn(),
    onState: vi.fn(),
    onEnvelope: vi.fn(),
  };
  return { hub: new HubConnection(env), sockets, env };
}

const client = (): HubClient => ({ onOpen: vi.fn(), onClose: vi.fn(), onMessage: vi.fn(), onError: vi.fn() });
const envelope = (i: number) => ({ Type: 1, From: '', Message: String(i) });

describe('hubUrl', () => {
  const page = { protocol: 'https:', host: 'app.example:8443', origin: 'https://app.example:8443' };
  it.each([
    [
      'https base with trailing slash',
      'https://engine.example:2020/',
      'tok en',
      'wss://engine.example:2020/hub/dashboard?access_token=tok%20en',
    ],
    ['http base', 'http://127.0.0.1:2020', null, 'ws://127.0.0.1:2020/hub/dashboard'],
    ['empty base uses the page origin', '', 't', 'wss://app.example:8443/hub/dashboard?access_token=t'],
    ['path without scheme', '/engine/', null, 'wss://app.example:8443/engine/hub/dashboard'],
  ])('%s', (_name, base, token, expected) => {
    expect(hubUrl(base, page, token)).toBe(expected);
  });
});

describe('HubConnection', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('queues at most 100 messages while offline, evicting the oldest', () => {
    const { hub, sockets } = setup();
    hub.connect(client());
    for (let i = 1; i <= 101; i++) hub.send(envelope(i));
    expect(hub.pendingCount).toBe(100);
    sockets[0].open();
    expect(sockets[0].sent).toHaveLength(100);
    expect(JSON.parse(sockets[0].sent[0]).Message).toBe('2');
    expect(JSON.parse(sockets[0].sent[99]).Message).toBe('101');
  });

  it('stays open while one of two pages leaves, closes with 1000 when the last leaves and discards the queue', () => {
    const { hub, sockets } = setup();
    const a = client();
    const b = client();
    hub.connect(a);
    hub.connect(b);
    expect(sockets).toHaveLength(1);
    sockets[0].open();
    expect(a.onOpen).toHaveBeenCalledTimes(1);
    expect(b.onOpen).toHaveBeenCalledTimes(1);
    hub.disconnect(a);
    expect(sockets[0].closed).toBeNull();
    sockets[0].readyState = 0; // pretend it is reconnecting, so messages queue
    hub.send(envelope(1));
    hub.disconnect(b);
    expect(sockets[0].closed).toEqual({ code: 1000, reason: 'client disconnect' });
    expect(hub.pendingCount).toBe(0);
    expect(hub.state).toBe('Disconnected');
    hub.send(envelope(2));
    expect(hub.pendingCount).toBe(0);
  });

  it('reconnects after 0, 1000, 3000 ms and reports an error only after five attempts', async () => {
    const { hub, sockets } = setup();
    const page = client();
    hub.connect(page);
    sockets[0].drop();
    expect(hub.state).toBe('Reconnecting');
    await vi.advanceTimersByTimeAsync(0);
    expect(sockets).toHaveLength(2);
    sockets[1].drop();
    await vi.advanceTimersByTimeAsync(999);
    expect(sockets).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(sockets).toHaveLength(3);
    for (let i = 2; i < 5; i++) {
      sockets[i].onerror?.({} as Event);
      sockets[i].drop();
      await vi.advanceTimersByTimeAsync(30000);
    }
    expect(page.onError).not.toHaveBeenCalled();
    sockets[5].onerror?.({} as Event);
    sockets[5].onerror?.({} as Event);
    expect(page.onError).toHaveBeenCalledTimes(1);
    expect(page.onError).toHaveBeenCalledWith('ws://127.0.0.1:2020/hub/dashboard');
  });

  it('passes messages to every page even when one throws, and drops malformed frames', () => {
    const { hub, sockets, env } = setup();
    const bad = client();
    (bad.onMessage as ReturnType<typeof vi.fn>).mockImplementation(() => {
      throw new Error('page bug');
    });
    const good = client();
    hub.connect(bad);
    hub.connect(good);
    sockets[0].open();
    sockets[0].onmessage?.({ data: '{"Type":0,"From":"","Message":"line"}' } as MessageEvent);
    sockets[0].onmessage?.({ data: 'not json' } as MessageEvent);
    expect(good.onMessage).toHaveBeenCalledTimes(1);
    expect(env.warn).toHaveBeenCalledWith('WebSocket: malformed message ignored');
  });

  it('reconnects at once after 75 s of silence', async () => {
    const { hub, sockets } = setup();
    hub.connect(client());
    sockets[0].open();
    await vi.advanceTimersByTimeAsync(75000);
    expect(sockets).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(15000);
    expect(sockets[0].closed).toEqual({ code: 1000, reason: 'reconnecting now' });
    expect(sockets).toHaveLength(2);
  });

  it.each([
    ['a socket still connecting after 80 s of silence', 'connecting', 80000, true],
    ['a pending reconnect after 80 s of silence', 'pending', 80000, true],
    ['a pending reconnect after 10 s', 'pending', 10000, false],
    ['an open socket after 80 s of silence', 'open', 80000, true],
    ['an open socket after 10 s', 'open', 10000, false],
  ])('on becoming visible: %s', (_name, start, silentMs, reconnects) => {
    const { hub, sockets } = setup();
    hub.connect(client());
    if (start === 'open') sockets[0].open();
    if (start === 'pending') sockets[0].drop();
    vi.setSystemTime(Date.now() + silentMs);
    hub.handleVisible();
    expect(sockets.length).toBe(reconnects ? 2 : 1);
  });

  it('does not open without a valid session', () => {
    const { hub, sockets, env } = setup(false);
    hub.connect(client());
    expect(sockets).toHaveLength(0);
    expect(env.warn).toHaveBeenCalledWith('WebSocket: session expired, not reconnecting');
    expect(env.sessionExpired).toHaveBeenCalledTimes(1);
  });
});

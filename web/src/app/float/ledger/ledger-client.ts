import type { Buffer as NodeBuffer, Buffer as NodeBufferClass } from 'buffer';
import { hostBridge } from '../../core/host-bridge';
import {
  accountPath,
  addressFromResponse,
  btcSignatureBase64,
  buildApdu,
  checkStatus,
  LedgerChain,
  mapTronError,
  messageChunks,
  messageStream,
  NO_LEDGER_ROUTE,
  rsvSignature,
  serializePath,
  TRON_NO_SIGNATURE,
} from './ledger-apdu';

const CLA = 0xe0;
const INS_GET_ADDRESS = 0x02;
const INS_SIGN_MESSAGE = 0x08;
const ETH_CHUNK = 150;
const TRON_CHUNK = 250;
const LEDGER_VENDOR_ID = 0x2c97;

/** What the page may offer, computed once when the Float page's code loads. */
export const webHidAvailable = typeof navigator !== 'undefined' && 'hid' in navigator;
export const desktopHostPresent = hostBridge() !== null;
export const ledgerSupported = webHidAvailable || desktopHostPresent;

/** What is used of Ledger's transport objects (the packages carry copies of each other's types). */
interface LedgerTransport {
  exchange(apdu: NodeBuffer): Promise<NodeBuffer>;
  close(): Promise<void>;
}

/** The raw exchange the client needs; Ledger's transports and the fakes in tests both fit it. */
export interface ApduExchange {
  exchange(apdu: Uint8Array): Promise<Uint8Array>;
  close(): Promise<void>;
  /** Ledger's own transport object, for the Bitcoin app's client. */
  readonly ledgerTransport?: LedgerTransport;
}

function textOf(error: unknown): Error {
  if (error instanceof Error) return error;
  return new Error(typeof error === 'string' ? error : String(error));
}

/** Ledger's transport classes use Node's Buffer; the page provides it before they load. */
async function ensureBuffer(): Promise<typeof import('buffer').Buffer> {
  // A CommonJS package: bundled, its exports may sit under "default".
  const loaded = (await import('buffer')) as unknown as {
    Buffer?: typeof NodeBufferClass;
    default?: { Buffer: typeof NodeBufferClass };
  };
  const Buffer = (loaded.Buffer ?? loaded.default?.Buffer) as typeof NodeBufferClass;
  const g = globalThis as unknown as { Buffer?: typeof Buffer; process?: unknown };
  g.Buffer ??= Buffer;
  // Their stream and hashing helpers also look for a Node-like process object.
  g.process ??= {
    env: {},
    browser: true,
    version: '',
    nextTick: (fn: (...args: unknown[]) => void, ...args: unknown[]) => queueMicrotask(() => fn(...args)),
  };
  return Buffer;
}

/**
 * The Bitcoin app's client hashes through an old package that asks Node for "stream" at load
 * time; the bundle leaves that name to a runtime require, which the browser's stream package answers.
 */
async function ensureStream(): Promise<void> {
  const g = globalThis as unknown as { require?: (name: string) => unknown };
  if (g.require) return;
  const loaded = (await import('readable-stream')) as { default?: unknown };
  const stream = loaded.default ?? loaded;
  g.require = (name: string) => {
    if (name === 'stream') return stream;
    throw new Error(`${name} is not available in the browser`);
  };
}

/** The host bridge as one of Ledger's transports: each APDU goes to the host's HID worker. */
async function openHostTransport(): Promise<ApduExchange> {
  const bridge = hostBridge();
  if (!bridge) throw new Error(NO_LEDGER_ROUTE);
  const Buffer = await ensureBuffer();
  const { default: TransportBase } = await import('@ledgerhq/hw-transport');
  class HostBridgeTransport extends TransportBase {
    override async exchange(apdu: NodeBuffer): Promise<NodeBuffer> {
      try {
        const answer = await bridge!.invoke<number[]>('ledger_exchange', { apdu: Array.from(apdu) });
        return Buffer.from(answer);
      } catch (error) {
        throw textOf(error);
      }
    }
    override async close(): Promise<void> {
      await bridge!.invoke('ledger_close');
    }
  }
  try {
    await bridge.invoke('ledger_open');
  } catch (error) {
    throw textOf(error);
  }
  return wrap(new HostBridgeTransport(), Buffer);
}

async function openWebHidTransport(): Promise<ApduExchange> {
  const Buffer = await ensureBuffer();
  const { default: TransportWebHID } = await import('@ledgerhq/hw-transport-webhid');
  const hid = (navigator as unknown as { hid: { getDevices(): Promise<{ vendorId: number }[]> } }).hid;
  const known = (await hid.getDevices()).some((d) => d.vendorId === LEDGER_VENDOR_ID);
  const transport = known ? await TransportWebHID.openConnected() : null;
  return wrap((transport ?? (await TransportWebHID.create())) as unknown as LedgerTransport, Buffer);
}

function wrap(transport: LedgerTransport, Buffer: typeof import('buffer').Buffer): ApduExchange {
  return {
    ledgerTransport: transport,
    exchange: async (apdu) => new Uint8Array(await transport.exchange(Buffer.from(apdu))),
    close: () => transport.close(),
  };
}

/** Connects to a Ledger and speaks its Bitcoin, Ethereum and Tron apps. One client per user action. */
export class LedgerClient {
  private constructor(private readonly transport: ApduExchange) {}

  /** A connected client: WebHID when the page has it, else the desktop host's bridge. */
  static async open(): Promise<LedgerClient> {
    if (webHidAvailable) return new LedgerClient(await openWebHidTransport());
    if (desktopHostPresent) return new LedgerClient(await openHostTransport());
    throw new Error(NO_LEDGER_ROUTE);
  }

  /** A client over a given exchange (tests, other transports). */
  static over(transport: ApduExchange): LedgerClient {
    return new LedgerClient(transport);
  }

  /** Never fails: a failed action must leave the caller free to open again. */
  async close(): Promise<void> {
    try {
      await this.transport.close();
    } catch {
      // closing a transport that is already gone is fine
    }
  }

  /** One APDU; any status word but 0x9000 fails with the device error. The answer keeps its status word. */
  async send(cla: number, ins: number, p1: number, p2: number, data: Uint8Array): Promise<Uint8Array> {
    const apdu = buildApdu(cla, ins, p1, p2, data);
    return checkStatus(await this.transport.exchange(apdu));
  }

  async btcAddress(account: number): Promise<string> {
    const btc = await this.bitcoinApp();
    const answer = await btc.getWalletPublicKey(accountPath('BTC', account), {
      verify: false,
      format: 'bech32',
    });
    return answer.bitcoinAddress;
  }

  async btcSignMessage(account: number, message: string): Promise<string> {
    const btc = await this.bitcoinApp();
    const bytes = new TextEncoder().encode(message);
    const messageHex = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
    const { v, r, s } = await btc.signMessage(accountPath('BTC', account), messageHex);
    return btcSignatureBase64(v, r, s);
  }

  async ethAddress(account: number): Promise<string> {
    const answer = await this.send(
      CLA,
      INS_GET_ADDRESS,
      0x00,
      0x00,
      serializePath(accountPath('ETH', account)),
    );
    return `0x${addressFromResponse(answer)}`;
  }

  async ethSignMessage(account: number, message: string): Promise<string> {
    const last = await this.signStream(accountPath('ETH', account), message, ETH_CHUNK);
    return rsvSignature(last.subarray(1, 33), last.subarray(33, 65), last[0]);
  }

  async tronAddress(account: number, display = false): Promise<string> {
    return this.tron(async () => {
      const path = serializePath(accountPath('TRON', account));
      const answer = await this.send(CLA, INS_GET_ADDRESS, display ? 0x01 : 0x00, 0x00, path);
      return addressFromResponse(answer);
    });
  }

  async tronSignMessage(account: number, message: string): Promise<string> {
    return this.tron(async () => {
      const last = await this.signStream(accountPath('TRON', account), message, TRON_CHUNK);
      // The answer still ends with its status word: 65 signature bytes come before it.
      if (last.length - 2 < 65) throw new Error(TRON_NO_SIGNATURE);
      return rsvSignature(last.subarray(0, 32), last.subarray(32, 64), last[64]);
    });
  }

  /** Signs in chunks; the last chunk's answer carries the signature. */
  private async signStream(path: string, message: string, chunkSize: number): Promise<Uint8Array> {
    const stream = messageStream(path, new TextEncoder().encode(message));
    let answer: Uint8Array = new Uint8Array();
    for (const chunk of messageChunks(stream, chunkSize)) {
      answer = await this.send(CLA, INS_SIGN_MESSAGE, chunk.p1, 0x00, chunk.data);
    }
    return answer;
  }

  private async tron<T>(work: () => Promise<T>): Promise<T> {
    try {
      return await work();
    } catch (error) {
      throw mapTronError(error);
    }
  }

  private async bitcoinApp() {
    const transport = this.transport.ledgerTransport;
    if (!transport) throw new Error(NO_LEDGER_ROUTE);
    await ensureBuffer();
    await ensureStream();
    const { default: Btc } = await import('@ledgerhq/hw-app-btc');
    return new Btc({ transport: transport as never, currency: 'bitcoin' });
  }
}

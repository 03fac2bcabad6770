import { StatusCodes } from '@ledgerhq/errors';
import { tk } from '../../core/i18n/translate';

/** The chains the float links to a Ledger, with their device apps. */
export type LedgerChain = 'BTC' | 'ETH' | 'TRON';

export const LEDGER_APP: Readonly<Record<LedgerChain, string>> = {
  BTC: 'Bitcoin',
  ETH: 'Ethereum',
  TRON: 'Tron',
};

const HARDENED = 0x80000000;
export const MAX_ACCOUNT = HARDENED - 1;
const APDU_DATA_LIMIT = 256;
const SW_OK = 0x9000;

/** The derivation path of a chain's first receive address of Ledger account `account`. */
export function accountPath(chain: LedgerChain, account: number): string {
  if (!Number.isInteger(account) || account < 0 || account > MAX_ACCOUNT) {
    throw new Error(`The Ledger account must be a whole number from 0 to ${MAX_ACCOUNT}.`);
  }
  const purpose = chain === 'BTC' ? "84'/0'" : chain === 'ETH' ? "44'/60'" : "44'/195'";
  return `${purpose}/${account}'/0/0`;
}

/** The apps' path form: a count byte, then each level as 4 bytes big-endian (hardened + 0x80000000). */
export function serializePath(path: string): Uint8Array {
  const parts = path.split('/').filter((p, i) => p !== '' && !(i === 0 && p === 'm'));
  const out = new Uint8Array(1 + parts.length * 4);
  out[0] = parts.length;
  const view = new DataView(out.buffer);
  parts.forEach((part, i) => {
    const hardened = part.endsWith("'");
    const value = Number(hardened ? part.slice(0, -1) : part);
    if (!/^\d+$/.test(hardened ? part.slice(0, -1) : part) || value >= HARDENED) {
      throw new Error(`The derivation path ${path} is not valid.`);
    }
    view.setUint32(1 + i * 4, hardened ? value + HARDENED : value);
  });
  return out;
}

/** CLA, INS, P1, P2, the data's length, the data; 256 bytes of data or more are refused. */
export function buildApdu(cla: number, ins: number, p1: number, p2: number, data: Uint8Array): Uint8Array {
  if (data.length >= APDU_DATA_LIMIT) {
    throw new Error(`data.length exceed 256 bytes limit. Got: ${data.length}`);
  }
  const out = new Uint8Array(5 + data.length);
  out.set([cla, ins, p1, p2, data.length]);
  out.set(data, 5);
  return out;
}

const DESCRIPTIONS: Readonly<Record<number, string>> = {
  0x6700: 'Incorrect length',
  0x6800: 'Missing critical parameter',
  0x6982: 'Security not satisfied (dongle locked or have invalid access rights)',
  0x6985: 'Condition of use not satisfied (denied by the user?)',
  0x6a80: 'Invalid data received',
  0x6b00: 'Invalid parameter received',
  0x5515: 'Locked device',
  0xb007: 'Unexpected state on the device',
};

const STATUS_NAMES: ReadonlyMap<number, string> = new Map(
  Object.entries(StatusCodes as Record<string, number>).map(([name, code]) => [code, name]),
);

/** What a status word means, as the device error shows it. */
export function describeStatus(statusWord: number): string {
  if (DESCRIPTIONS[statusWord]) return DESCRIPTIONS[statusWord];
  if (statusWord >= 0x6f00 && statusWord <= 0x6fff) return 'Internal error, please report';
  return STATUS_NAMES.get(statusWord) ?? 'UNKNOWN_ERROR';
}

/** A device answer other than 0x9000. */
export class LedgerDeviceError extends Error {
  constructor(readonly statusCode: number) {
    super(`Ledger device: ${describeStatus(statusCode)} (0x${statusCode.toString(16)})`);
    this.name = 'LedgerDeviceError';
  }
}

/** An error whose message is a translation key; the page translates it before showing it. */
export class LedgerUserError extends Error {
  constructor(
    message: string,
    readonly statusCode: number,
  ) {
    super(message);
    this.name = 'LedgerUserError';
  }
}

export const TRON_BLIND_SIGNING = tk(
  'The Tron app refused to sign: turn on "Blind signing" (older apps: "Sign by hash") in the Tron app settings on your Ledger, then try again.',
);
export const TRON_BAD_PATH = tk(
  'The Tron app rejected the derivation path. Update the Tron app in Ledger Live and try again.',
);
export const TRON_NO_SIGNATURE = 'The Tron app returned no signature.';
export const NO_LEDGER_ROUTE = tk('This browser cannot reach a Ledger (WebHID). Use Chrome or Edge.');

/** The Tron app's two refusals people can fix themselves; every other error unchanged. */
export function mapTronError(error: unknown): unknown {
  if (error instanceof LedgerDeviceError) {
    if (error.statusCode === 0x6a8c) return new LedgerUserError(TRON_BLIND_SIGNING, error.statusCode);
    if (error.statusCode === 0x6a8a) return new LedgerUserError(TRON_BAD_PATH, error.statusCode);
  }
  return error;
}

/** The status word at the end of a response; fails with the device error unless 0x9000. */
export function checkStatus(response: Uint8Array): Uint8Array {
  if (response.length < 2) throw new LedgerDeviceError(0x6f00);
  const sw = (response[response.length - 2] << 8) | response[response.length - 1];
  if (sw !== SW_OK) throw new LedgerDeviceError(sw);
  return response;
}

/** The signing stream of the Ethereum and Tron apps: path, message length (4 bytes), message. */
export function messageStream(path: string, message: Uint8Array): Uint8Array {
  const pathBytes = serializePath(path);
  const out = new Uint8Array(pathBytes.length + 4 + message.length);
  out.set(pathBytes);
  new DataView(out.buffer).setUint32(pathBytes.length, message.length);
  out.set(message, pathBytes.length + 4);
  return out;
}

/** The stream cut into chunks: the first with P1 0x00, every later one with P1 0x80. */
export function messageChunks(stream: Uint8Array, size: number): { p1: number; data: Uint8Array }[] {
  const out: { p1: number; data: Uint8Array }[] = [];
  for (let offset = 0; offset < stream.length || out.length === 0; offset += size) {
    out.push({ p1: offset === 0 ? 0x00 : 0x80, data: stream.subarray(offset, offset + size) });
  }
  return out;
}

const hex = (bytes: Uint8Array): string => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');

/** "0x" + r + s + v, v raised by 27 when the app answers 0 or 1. */
export function rsvSignature(r: Uint8Array, s: Uint8Array, v: number): string {
  const fixedV = v < 27 ? v + 27 : v;
  return `0x${hex(r)}${hex(s)}${fixedV.toString(16).padStart(2, '0')}`;
}

/** The address part of a get-address answer: key length, key, address length, address in ASCII. */
export function addressFromResponse(response: Uint8Array): string {
  const keyLength = response[0];
  const addressLength = response[1 + keyLength];
  const start = 2 + keyLength;
  if (addressLength === undefined || start + addressLength > response.length) {
    throw new Error('The Ledger answered an address in an unexpected form.');
  }
  return new TextDecoder().decode(response.subarray(start, start + addressLength));
}

/** The 65-byte Bitcoin message signature (header 31 + v, r, s) as base64. */
export function btcSignatureBase64(v: number, rHex: string, sHex: string): string {
  const bytes = new Uint8Array(65);
  bytes[0] = 31 + v;
  const fill = (text: string, at: number) => {
    const padded = text
      .replace(/^0x/, '')
      .replace(/^00(?=[0-9a-f]{64}$)/i, '')
      .padStart(64, '0');
    for (let i = 0; i < 32; i++) bytes[at + i] = parseInt(padded.slice(i * 2, i * 2 + 2), 16);
  };
  fill(rHex, 1);
  fill(sHex, 33);
  let binary = '';
  bytes.forEach((b) => (binary += String.fromCharCode(b)));
  return btoa(binary);
}

import { describe, expect, it } from 'vitest';
import {
  accountPath,
  btcSignatureBase64,
  buildApdu,
  describeStatus,
  LedgerDeviceError,
  LedgerUserError,
  messageChunks,
  messageStream,
  serializePath,
  TRON_BLIND_SIGNING,
  TRON_BAD_PATH,
} from './ledger-apdu';
import { ApduExchange, LedgerClient } from './ledger-client';

const bytes = (...values: number[]) => new Uint8Array(values);
const hex = (b: Uint8Array) => Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
const OK = [0x90, 0x00];

/** A device that answers from a script and records every APDU it is sent. */
function fakeDevice(
  answers: (apdu: Uint8Array) => number[],
): ApduExchange & { sent: Uint8Array[]; closed: number } {
  const sent: Uint8Array[] = [];
  const device = {
    sent,
    closed: 0,
    exchange: async (apdu: Uint8Array) => {
      sent.push(apdu);
      return new Uint8Array(answers(apdu));
    },
    close: async () => {
      device.closed++;
      throw new Error('already gone');
    },
  };
  return device;
}

describe('path serialisation', () => {
  it('serialises account 0 on Bitcoin as the apps expect', () => {
    expect(hex(serializePath(accountPath('BTC', 0)))).toBe(
      '05' + '80000054' + '80000000' + '80000000' + '00000000' + '00000000',
    );
  });
  it.each([
    ['TRON', 5, "44'/195'/5'/0/0"],
    ['ETH', 0, "44'/60'/0'/0/0"],
    ['BTC', 3, "84'/0'/3'/0/0"],
  ] as const)('%s account %i uses %s', (chain, account, path) => {
    expect(accountPath(chain, account)).toBe(path);
  });
  it('drops a leading m and empty parts', () => {
    expect(hex(serializePath("m/44'//60'"))).toBe('02' + '8000002c' + '8000003c');
  });
  it.each([-1, 1.5, 2 ** 31])('refuses the account %s', (account) => {
    expect(() => accountPath('ETH', account)).toThrow(/whole number/);
  });
});

describe('APDUs', () => {
  it('builds CLA INS P1 P2 Lc data', () => {
    expect(hex(buildApdu(0xe0, 0x02, 0x00, 0x01, bytes(1, 2)))).toBe('e002000102' + '0102');
  });
  it('refuses 256 bytes of data before sending', () => {
    expect(() => buildApdu(0xe0, 0x08, 0, 0, new Uint8Array(256))).toThrow(
      'data.length exceed 256 bytes limit. Got: 256',
    );
    expect(buildApdu(0xe0, 0x08, 0, 0, new Uint8Array(255)).length).toBe(260);
  });
  it.each([
    [0x6985, 'Ledger device: Condition of use not satisfied (denied by the user?) (0x6985)'],
    [0x5515, 'Ledger device: Locked device (0x5515)'],
    [0x6f42, 'Ledger device: Internal error, please report (0x6f42)'],
    [0x5501, 'Ledger device: USER_REFUSED_ON_DEVICE (0x5501)'],
    [0x1234, 'Ledger device: UNKNOWN_ERROR (0x1234)'],
  ])('describes status 0x%s', (sw, text) => {
    expect(new LedgerDeviceError(sw).message).toBe(text);
    expect(describeStatus(sw)).toBeTruthy();
  });
});

describe('message chunks', () => {
  const path = accountPath('ETH', 0);
  it('keeps a 146-byte stream in one chunk', () => {
    const stream = messageStream(path, new Uint8Array(121));
    expect(stream.length).toBe(146);
    expect(messageChunks(stream, 150).map((c) => [c.p1, c.data.length])).toEqual([[0x00, 146]]);
  });
  it('sends a 151-byte stream as two, the second holding one byte', () => {
    const stream = messageStream(path, new Uint8Array(126));
    expect(messageChunks(stream, 150).map((c) => [c.p1, c.data.length])).toEqual([
      [0x00, 150],
      [0x80, 1],
    ]);
  });
});

describe('LedgerClient over a fake device', () => {
  const r = Array.from({ length: 32 }, (_, i) => i + 1);
  const s = Array.from({ length: 32 }, (_, i) => 0xa0 + i);

  it('reads an Ethereum address as received', async () => {
    const address = 'ab'.repeat(20);
    const device = fakeDevice(() => [
      65,
      ...new Array(65).fill(4),
      40,
      ...new TextEncoder().encode(address),
      ...OK,
    ]);
    const client = LedgerClient.over(device);
    expect(await client.ethAddress(2)).toBe('0x' + address);
    expect(hex(device.sent[0].subarray(0, 5))).toBe('e002000015');
    await client.close();
    expect(device.closed).toBe(1);
  });

  it.each([
    [0, '1b'],
    [1, '1c'],
    [27, '1b'],
    [28, '1c'],
  ])('ends an Ethereum signature with v %i as %s', async (v, tail) => {
    const device = fakeDevice(() => [v, ...r, ...s, ...OK]);
    const signature = await LedgerClient.over(device).ethSignMessage(0, 'x'.repeat(126));
    expect(signature).toMatch(/^0x[0-9a-f]{130}$/);
    expect(signature.endsWith(tail)).toBe(true);
    expect(device.sent.map((a) => a[2])).toEqual([0x00, 0x80]);
  });

  it('signs on Tron in 250-byte chunks and reads r, s, v', async () => {
    const device = fakeDevice(() => [...r, ...s, 1, ...OK]);
    const signature = await LedgerClient.over(device).tronSignMessage(5, 'y'.repeat(300));
    expect(signature).toBe('0x' + hex(new Uint8Array(r)) + hex(new Uint8Array(s)) + '1c');
    expect(device.sent.map((a) => [a[2], a[4]])).toEqual([
      [0x00, 250],
      [0x80, 21 + 4 + 300 - 250],
    ]);
  });

  it('fails when the Tron app returns no signature', async () => {
    const device = fakeDevice(() => [1, 2, 3, ...OK]);
    await expect(LedgerClient.over(device).tronSignMessage(0, 'm')).rejects.toThrow(
      'The Tron app returned no signature.',
    );
  });

  it.each([
    [0x6a8c, TRON_BLIND_SIGNING],
    [0x6a8a, TRON_BAD_PATH],
  ])('maps the Tron status 0x%s to a user error', async (sw, key) => {
    const device = fakeDevice(() => [sw >> 8, sw & 0xff]);
    const failure = await LedgerClient.over(device)
      .tronSignMessage(0, 'm')
      .catch((e) => e);
    expect(failure).toBeInstanceOf(LedgerUserError);
    expect(failure.message).toBe(key);
  });

  it('passes other Tron and all Ethereum errors unchanged', async () => {
    const refused = fakeDevice(() => [0x69, 0x85]);
    const tron = await LedgerClient.over(refused)
      .tronAddress(0)
      .catch((e) => e);
    expect(tron).toBeInstanceOf(LedgerDeviceError);
    const eth = await LedgerClient.over(fakeDevice(() => [0x6a, 0x8c]))
      .ethSignMessage(0, 'm')
      .catch((e) => e);
    expect(eth).toBeInstanceOf(LedgerDeviceError);
  });
});

describe('Bitcoin signatures', () => {
  it('are base64 of 65 bytes with a header from 31 to 34', () => {
    for (const v of [0, 1, 2, 3]) {
      const text = btcSignatureBase64(v, '00' + 'ff'.repeat(32), '01');
      const raw = atob(text);
      expect(raw.length).toBe(65);
      expect(raw.charCodeAt(0)).toBe(31 + v);
      expect(raw.charCodeAt(1)).toBe(0xff);
      expect(raw.charCodeAt(64)).toBe(1);
    }
  });
});

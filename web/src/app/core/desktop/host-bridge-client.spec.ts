import { describe, expect, it, vi } from 'vitest';
import { HostBridge } from '../host-bridge';
import { dialogPath, NO_HOST } from './desktop-bridge';
import { createBridgeClient } from './host-bridge-client';

describe('the bridge client', () => {
  it('fails softly in a plain browser', async () => {
    const client = createBridgeClient(() => null);
    await expect(client.invoke('get_process_status')).rejects.toBe(NO_HOST);
    await expect(client.openDialog({ title: 't', multiple: false, filters: [] })).rejects.toBe(NO_HOST);
    const off = await client.listen('open-vault-file', vi.fn());
    expect(() => off()).not.toThrow();
  });

  it('hands the payload to listeners and the host text of a rejection to the caller', async () => {
    let deliver: ((e: { payload: unknown }) => void) | null = null;
    const host: HostBridge = {
      invoke: vi.fn(async () => {
        throw 'unreachable';
      }),
      listen: vi.fn((_event, handler) => {
        deliver = handler;
        return () => undefined;
      }),
      dialog: { open: async () => ({ path: '/v/a.brvdb' }), save: async () => null },
    };
    const client = createBridgeClient(() => host);
    const handler = vi.fn();
    await client.listen('open-vault-file', handler);
    deliver!({ payload: '/v/a.brvdb' });
    expect(handler).toHaveBeenCalledWith('/v/a.brvdb');
    await expect(client.invoke('backend_health')).rejects.toBe('unreachable');
    expect(await client.openDialog({ title: 't', multiple: false, filters: [] })).toBe('/v/a.brvdb');
    expect(await client.saveDialog({ title: 't', defaultPath: 'brevant.sqlite', filters: [] })).toBeNull();
  });

  it.each([
    ['/v/a.sqlite', '/v/a.sqlite'],
    [{ path: '/v/a.sqlite' }, '/v/a.sqlite'],
    ['', null],
    [null, null],
    [['/v/a.sqlite'], null],
  ])('dialog answer %j', (answer, path) => expect(dialogPath(answer)).toBe(path));
});

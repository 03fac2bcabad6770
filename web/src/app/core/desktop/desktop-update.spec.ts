import { describe, expect, it } from 'vitest';
import { FakeBridge } from '../../../testing/fake-bridge';
import { DesktopUpdateFlow, downloadPercent } from './desktop-update';

function setup(desktop = true) {
  const bridge = new FakeBridge();
  bridge.commands = {
    pending_update: () => null,
    check_for_update: () => ({
      available: true,
      version: '1.0.200',
      current_version: '1.0.127',
      notes: 'Faster',
    }),
    download_update: () => new Promise(() => undefined),
    app_version: () => '1.0.127',
  };
  const flow = new DesktopUpdateFlow({
    isDesktop: () => desktop,
    insideHost: () => true,
    bridge: async () => bridge,
  });
  return { flow, bridge };
}

describe('DesktopUpdateFlow', () => {
  it('follows a download whose size is unknown, then becomes ready', async () => {
    const { flow, bridge } = setup();
    await flow.init();
    bridge.emit('update-available', { available: true, version: '1.0.200', notes: null });
    expect(flow.status()).toMatchObject({ stage: 'available', version: '1.0.200' });
    void flow.download();
    bridge.emit('update-progress', { downloaded: 1024, total: null });
    expect(flow.status()).toMatchObject({ stage: 'downloading', percent: null });
    bridge.emit('update-progress', { downloaded: 3, total: 4 });
    expect(flow.status().percent).toBe(75);
    bridge.emit('update-ready', '1.0.200');
    expect(flow.status()).toMatchObject({ stage: 'ready', version: '1.0.200', percent: 100 });
  });

  it('answers a check during a download with true without asking the host', async () => {
    const { flow, bridge } = setup();
    await flow.init();
    void flow.download();
    expect(await flow.check()).toBe(true);
    expect(bridge.count('check_for_update')).toBe(0);
  });

  it.each([
    ['an available release', () => ({ available: true, version: '1.0.200', notes: 'n' }), true, 'available'],
    ['nothing newer', () => ({ available: false, version: '1.0.127', notes: null }), false, 'idle'],
    [
      'a failed check',
      () => {
        throw 'The release server could not be reached';
      },
      false,
      'failed',
    ],
  ])('check with %s', async (_name, answer, found, stage) => {
    const { flow, bridge } = setup();
    bridge.commands['check_for_update'] = answer;
    expect(await flow.check()).toBe(found);
    expect(flow.status().stage).toBe(stage);
    if (stage === 'failed') expect(flow.status().error).toBe('The release server could not be reached');
  });

  it('restores "ready" from pending_update after a reload, without a check', async () => {
    const { flow, bridge } = setup();
    bridge.commands['pending_update'] = () => '1.0.200';
    await flow.init();
    expect(flow.status()).toMatchObject({ stage: 'ready', version: '1.0.200', percent: 100 });
    expect(bridge.count('check_for_update')).toBe(0);
    await flow.init();
    expect(bridge.count('pending_update')).toBe(1);
  });

  it('a failed installation reports the host text; dismiss goes back to idle', async () => {
    const { flow, bridge } = setup();
    bridge.commands['pending_update'] = () => '1.0.200';
    bridge.commands['install_update'] = () => {
      throw 'The package signature is not valid';
    };
    await flow.init();
    await flow.installAndRestart();
    expect(flow.status()).toMatchObject({ stage: 'failed', error: 'The package signature is not valid' });
    flow.dismiss();
    expect(flow.status()).toMatchObject({ stage: 'idle', version: '1.0.200' });
  });

  it.each([
    ['a different build version', '1.0.120', 'build', '1.0.127'],
    ['the same version', '1.0.127', 'build', null],
    ['a fallback version', '1.0.0', 'fallback', null],
    ['no version', '', 'build', null],
  ])('version skew with %s', async (_name, engine, source, expected) => {
    const { flow } = setup();
    expect(await flow.shellVersionMismatch(engine, source)).toBe(expected);
  });

  it('does nothing outside the desktop build', async () => {
    const { flow, bridge } = setup(false);
    await flow.init();
    expect(await flow.check()).toBe(false);
    await flow.download();
    expect(await flow.shellVersionMismatch('1.0.1', 'build')).toBeNull();
    expect(bridge.calls).toEqual([]);
  });
});

describe('downloadPercent', () => {
  it.each([
    [50, 200, 25],
    [201, 200, 100],
    [10, null, null],
    [10, 0, null],
  ])('%s of %s', (downloaded, total, percent) => expect(downloadPercent(downloaded, total)).toBe(percent));
});

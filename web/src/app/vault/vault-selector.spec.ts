import { describe, expect, it, vi } from 'vitest';
import { FakeBridge } from '../../testing/fake-bridge';
import { fillPlaceholders } from '../core/i18n/translate';
import { DemoVaultReply, VaultFolder } from './vault-api.service';
import { VaultSelector, VaultSelectorEnv } from './vault-selector';

const DEMO_REPLY: DemoVaultReply = {
  access_token: 'a.b.c',
  userName: 'demo@brevant.example',
  privilege: 'ADMIN',
  path: '/data/vaults/brevant-demo.sqlite',
  name: 'brevant-demo.sqlite',
  demo: true,
  generated: true,
};

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

function setup(overrides: Partial<VaultSelectorEnv> = {}) {
  const bridge = new FakeBridge();
  let pending: string | null = null;
  bridge.commands['take_pending_vault_file'] = () => {
    const path = pending;
    pending = null;
    return path;
  };
  const api = {
    capabilities: vi.fn(async () => ({ plaintextExtension: 'sqlite', securedExtension: 'brvdb' })),
    recentVault: vi.fn(async () => ({ path: '', name: '' })),
    buildVersion: vi.fn(async () => ({ version: ' 1.0.127 ' })),
    switchVault: vi.fn(async () => ({ migrated: false }) as object),
    createVault: vi.fn(async () => ({ path: '/v/new.sqlite' }) as unknown),
    folder: vi.fn(async () => null as VaultFolder | null),
    createInFolder: vi.fn(async () => ({ path: '/srv/vaults/x.sqlite' }) as unknown),
    openInFolder: vi.fn(async () => ({ migrated: false }) as object),
    openDemo: vi.fn(async () => DEMO_REPLY as DemoVaultReply | null),
  };
  const backend = {
    isHealthy: vi.fn(async () => true),
    ensureReady: vi.fn(async () => true),
    restart: vi.fn(async () => true),
    lastStatus: null,
    phaseLabel: (phase: string | null | undefined) => phase ?? 'Starting the Brevant server…',
  };
  const env: VaultSelectorEnv = {
    api,
    backend,
    insideHost: () => true,
    bridge: async () => bridge,
    auth: {
      logout: vi.fn(),
      tryBootstrap: vi.fn(async () => true),
      login: vi.fn(async () => true),
      acceptSession: vi.fn(),
    },
    navigate: vi.fn(),
    toast: vi.fn(),
    t: (key, params) => fillPlaceholders(key, params),
    sleep: async () => undefined,
    randomValues: (v) => crypto.getRandomValues(v),
    copyText: vi.fn(async () => undefined),
    warn: vi.fn(),
    ...overrides,
  };
  const selector = new VaultSelector(env);
  return { selector, env, api, bridge, setPending: (p: string) => (pending = p) };
}

describe('VaultSelector', () => {
  it('opens the password dialog for a secured file handed over in upper case', async () => {
    const { selector, api, setPending } = setup();
    setPending('/home/me/Family.BRVDB');
    selector.start();
    await flush();
    expect(selector.dialog()).toEqual({ mode: 'open', secured: true, path: '/home/me/Family.BRVDB' });
    expect(api.switchVault).not.toHaveBeenCalled();
    selector.password.set('secret');
    await selector.confirmDialog();
    expect(api.switchVault).toHaveBeenCalledWith('/home/me/Family.BRVDB', 'secret');
    expect(selector.password()).toBe('');
    selector.stop();
  });

  it('switches to a plain file at once, signs out and lands on the wallets', async () => {
    const { selector, env, api, bridge, setPending } = setup();
    selector.start();
    await flush();
    expect(selector.version()).toBe('1.0.127');
    setPending('/home/me/books.sqlite');
    bridge.emit('open-vault-file', '/ignored');
    await flush();
    expect(api.switchVault).toHaveBeenCalledWith('/home/me/books.sqlite', null);
    expect(env.auth.logout).toHaveBeenCalled();
    expect(env.navigate).toHaveBeenCalledWith('/config/wallets');
    selector.stop();
    expect(bridge.listeners('open-vault-file')).toBe(0);
  });

  it('drops a handed-over file while the password dialog is open', async () => {
    const { selector, api, bridge, setPending } = setup();
    selector.start();
    await flush();
    selector.openPath('/v/a.brvdb');
    setPending('/v/b.sqlite');
    bridge.emit('open-vault-file', null);
    await flush();
    expect(selector.dialog()?.path).toBe('/v/a.brvdb');
    expect(api.switchVault).not.toHaveBeenCalled();
  });

  it('prefills a generated password for a secured vault and needs the saved box and an email', async () => {
    const { selector, bridge, api } = setup();
    bridge.saveAnswer = '/v/new.brvdb';
    selector.start();
    await flush();
    await selector.create(true);
    expect(bridge.saveDialogSpy).toHaveBeenCalledWith({
      title: 'Create Secured Vault',
      defaultPath: 'brevant.brvdb',
      filters: [{ name: 'Secured Vault (SQLCipher)', extensions: ['brvdb'] }],
    });
    expect(selector.password()).toMatch(/^(\w{5}-){3}\w{5}$/);
    for (const typed of ['me@example', ' me@example.com', 'me@example.com ']) {
      selector.email.set(typed);
      expect(selector.emailInvalid(), typed).toBe(true);
    }
    selector.email.set('me@example.com');
    expect(selector.canConfirm()).toBe(false);
    selector.saved.set(true);
    expect(selector.canConfirm()).toBe(true);
    const password = selector.password();
    await selector.confirmDialog();
    expect(api.createVault).toHaveBeenCalledWith({
      path: '/v/new.brvdb',
      secured: true,
      email: 'me@example.com',
      cred: password,
    });
  });

  it('keeps the open for after a restart when the engine did not answer', async () => {
    const { selector, api, env } = setup();
    api.switchVault.mockResolvedValueOnce(null as never).mockResolvedValueOnce(null as never);
    api.switchVault.mockResolvedValueOnce(null as never).mockResolvedValueOnce(null as never);
    selector.start();
    await flush();
    selector.openPath('/v/books.sqlite');
    await vi.waitFor(() =>
      expect(selector.serverError()).toContain('Failed to open vault: The server did not respond'),
    );
    expect(api.switchVault).toHaveBeenCalledTimes(4);
    await selector.restartServer();
    expect(env.toast).toHaveBeenCalledWith('Brevant server restarted', 'success', 3000);
    expect(api.switchVault).toHaveBeenCalledTimes(5);
    expect(selector.serverError()).toBeNull();
    expect(env.navigate).toHaveBeenCalledWith('/config/wallets');
  });

  it('keeps the unlock dialog open with the engine sentence when the password is wrong', async () => {
    const { selector, api, env } = setup();
    api.switchVault.mockRejectedValueOnce(new Error('The vault password is wrong.'));
    selector.start();
    await flush();
    selector.openPath('/v/a.brvdb');
    selector.password.set('nope');
    await selector.confirmDialog();
    expect(selector.dialog()).toEqual({ mode: 'open', secured: true, path: '/v/a.brvdb' });
    expect(selector.dialogError()).toBe('The vault password is wrong.');
    expect(env.toast).not.toHaveBeenCalled();
    expect(env.navigate).not.toHaveBeenCalled();
    expect(selector.serverError()).toBeNull();
    selector.password.set('right');
    await selector.confirmDialog();
    expect(selector.dialog()).toBeNull();
    expect(selector.dialogError()).toBeNull();
    expect(api.switchVault).toHaveBeenLastCalledWith('/v/a.brvdb', 'right');
    expect(env.navigate).toHaveBeenCalledWith('/config/wallets');
  });

  it('shows no version before the engine has answered inside the host', async () => {
    let ready!: (value: boolean) => void;
    const { selector, api } = setup({
      backend: {
        isHealthy: async () => false,
        ensureReady: () => new Promise<boolean>((resolve) => (ready = resolve)),
        restart: async () => false,
        lastStatus: null,
        phaseLabel: () => 'Starting the Brevant server…',
      },
    });
    api.buildVersion.mockRejectedValueOnce(new Error('down'));
    selector.start();
    await flush();
    expect(selector.infoLoaded()).toBe(false);
    expect(selector.busy()).toBe(true);
    ready(true);
    await flush();
    await flush();
    expect(selector.infoLoaded()).toBe(true);
    expect(selector.version()).toBe('1.0.127');
  });

  describe('in a plain browser', () => {
    const browser = () => {
      const made = setup({ insideHost: () => false });
      made.api.folder.mockResolvedValue({
        folder: '/srv/vaults',
        vaults: [
          { name: 'home.sqlite', secured: false, size: 1, modified: 0 },
          { name: 'safe.brvdb', secured: true, size: 1, modified: 0 },
        ],
      });
      return made;
    };

    it('lists the vault folder and opens its vaults by name', async () => {
      const { selector, api, env } = browser();
      selector.start();
      await flush();
      expect(selector.inBrowser).toBe(true);
      expect(selector.folder()?.vaults.map((v) => v.name)).toEqual(['home.sqlite', 'safe.brvdb']);
      selector.openFromFolder('safe.brvdb', true);
      expect(selector.dialog()).toEqual({ mode: 'open', secured: true, path: 'safe.brvdb', inFolder: true });
      selector.password.set('pw');
      await selector.confirmDialog();
      expect(api.openInFolder).toHaveBeenCalledWith('safe.brvdb', 'pw');
      expect(api.switchVault).not.toHaveBeenCalled();
      expect(env.navigate).toHaveBeenCalledWith('/config/wallets');
    });

    it.each([
      ['', 'Enter a file name.'],
      ['../up', 'Use a plain file name: no folders, no "..", no control characters, at most 120 characters.'],
      ['a/b', 'Use a plain file name: no folders, no "..", no control characters, at most 120 characters.'],
      [
        'nul\u0000',
        'Use a plain file name: no folders, no "..", no control characters, at most 120 characters.',
      ],
    ])('refuses the name %j before asking for a password', async (name, problem) => {
      const { selector } = browser();
      selector.start();
      await flush();
      selector.newName.set(name);
      selector.createInFolder(false);
      expect(selector.newNameProblem()).toBe(problem);
      expect(selector.dialog()).toBeNull();
    });

    it('creates a vault by name in the folder, adding the extension', async () => {
      const { selector, api, env } = browser();
      selector.start();
      await flush();
      selector.newName.set(' family ');
      selector.createInFolder(false);
      expect(selector.dialog()).toEqual({
        mode: 'create',
        secured: false,
        path: 'family.sqlite',
        inFolder: true,
      });
      selector.email.set('me@example.org');
      selector.password.set('pw');
      await selector.confirmDialog();
      expect(api.createInFolder).toHaveBeenCalledWith({
        name: 'family.sqlite',
        secured: false,
        email: 'me@example.org',
        cred: 'pw',
      });
      expect(api.createVault).not.toHaveBeenCalled();
      expect(env.navigate).toHaveBeenCalledWith('/config/wallets');
    });
  });

  it('shows the start failure with the crash message and offers the restart', async () => {
    const { selector } = setup({
      backend: {
        isHealthy: async () => false,
        ensureReady: async () => false,
        restart: async () => false,
        lastStatus: {
          state: 'crashed',
          pid: null,
          uptime_secs: null,
          restart_count: 3,
          message: 'The engine ended',
          phase: null,
        },
        phaseLabel: () => '',
      },
    });
    selector.start();
    await flush();
    await flush();
    expect(selector.serverError()).toBe('The engine ended');
    expect(selector.restartOffered()).toBe(true);
    expect(selector.actionsDisabled()).toBe(true);
  });

  describe('demo vault', () => {
    it('opens it, takes the session the engine answered and lands on the transactions', async () => {
      const { selector, env, api } = setup();
      selector.start();
      await flush();
      const opened = selector.openDemo();
      expect(selector.statusText()).toBe('Preparing the demo vault…');
      expect(selector.busy()).toBe(true);
      expect(await opened).toBe(true);
      expect(api.openDemo).toHaveBeenCalledTimes(1);
      expect(env.auth.logout).toHaveBeenCalled();
      expect(env.auth.acceptSession).toHaveBeenCalledWith(DEMO_REPLY);
      expect(env.auth.tryBootstrap).not.toHaveBeenCalled();
      expect(env.navigate).toHaveBeenCalledWith('/spending/transactions');
      expect(selector.busy()).toBe(false);
      selector.stop();
    });

    it('reopens the demo through its own call when it is the recent vault', async () => {
      const { selector, api } = setup({});
      api.recentVault.mockResolvedValue({
        path: DEMO_REPLY.path,
        name: DEMO_REPLY.name,
        demo: true,
      } as never);
      selector.start();
      await flush();
      selector.openRecent();
      await flush();
      expect(api.openDemo).toHaveBeenCalledTimes(1);
      expect(api.switchVault).not.toHaveBeenCalled();
      selector.stop();
    });

    it('shows a refusal as an error toast and stays on the selector', async () => {
      const { selector, env, api } = setup();
      api.openDemo.mockRejectedValue(new Error('The demo vault could not be made.'));
      selector.start();
      await flush();
      expect(await selector.openDemo()).toBe(false);
      expect(env.toast).toHaveBeenCalledWith(
        'Failed to open the demo vault: The demo vault could not be made.',
        'error',
        6000,
      );
      expect(env.navigate).not.toHaveBeenCalled();
      expect(selector.statusText()).toBeNull();
      selector.stop();
    });
  });
});

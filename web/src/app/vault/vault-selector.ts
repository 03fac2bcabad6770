import { computed, signal } from '@angular/core';
import { errorMessage } from '../core/api-error';
import { BackendMonitor } from '../core/desktop/backend-monitor';
import { DesktopBridge } from '../core/desktop/desktop-bridge';
import { EngineStatus, STARTING_LABEL } from '../core/desktop/engine-status';
import { Params } from '../core/i18n/translate';
import { NoticeType } from '../core/notify.service';
import {
  BuildVersion,
  CreateVaultRequest,
  DemoVaultReply,
  FolderCreateRequest,
  RecentVault,
  SwitchVaultReply,
  VaultCapabilities,
  VaultFolder,
} from './vault-api.service';
import {
  CREATE_ATTEMPTS,
  expectResponse,
  generatePassword,
  isSecuredPath,
  isValidEmail,
  migrationNotice,
  OPEN_ATTEMPTS,
  ServerDownError,
  vaultFileName,
  vaultNameProblem,
  VaultOperation,
} from './vault-rules';

/** What the selector needs from the rest of the UI. */
export interface VaultSelectorEnv {
  api: {
    capabilities(): Promise<VaultCapabilities | null>;
    recentVault(): Promise<RecentVault | null>;
    buildVersion(): Promise<BuildVersion | null>;
    switchVault(path: string, pwd: string | null): Promise<SwitchVaultReply | null | undefined>;
    createVault(request: CreateVaultRequest): Promise<unknown>;
    folder(): Promise<VaultFolder | null>;
    createInFolder(request: FolderCreateRequest): Promise<unknown>;
    openInFolder(name: string, pwd: string | null): Promise<SwitchVaultReply | null | undefined>;
    openDemo(): Promise<DemoVaultReply | null | undefined>;
  };
  backend: Pick<BackendMonitor, 'isHealthy' | 'ensureReady' | 'restart' | 'lastStatus' | 'phaseLabel'>;
  insideHost: () => boolean;
  bridge: () => Promise<DesktopBridge>;
  auth: {
    logout(): void;
    tryBootstrap(): Promise<boolean>;
    login(email: string, password: string): Promise<boolean>;
    acceptSession(record: DemoVaultReply): void;
  };
  navigate: (url: string) => void;
  toast: (message: string, type: NoticeType, lifeMs: number) => void;
  t: (key: string, params?: Params) => string;
  sleep: (ms: number) => Promise<void>;
  randomValues: (values: Uint32Array) => Uint32Array;
  copyText: (text: string) => Promise<void>;
  warn: (message: string, ...details: unknown[]) => void;
}

export type PasswordMode = 'open' | 'create';

/** The password dialog's subject: what it was opened for. */
export interface PasswordDialog {
  mode: PasswordMode;
  secured: boolean;
  /** A full path, or a file name in the engine's vault folder when `inFolder`. */
  path: string;
  inFolder?: boolean;
}

/** The file name a path ends with. */
export function fileNameOf(path: string): string {
  return path.split(/[/\\]/).pop() ?? path;
}

const DEFAULT_CAPABILITIES: VaultCapabilities = { plaintextExtension: 'sqlite', securedExtension: 'brvdb' };
const FALLBACK_VERSION = '1.0.0';

/** The vault selector's state and flows; the component only shows them. */
export class VaultSelector {
  readonly loading = signal(false);
  readonly waitingForServer = signal(false);
  readonly restarting = signal(false);
  readonly serverReady = signal(false);
  readonly serverCrashed = signal(false);
  readonly serverError = signal<string | null>(null);
  readonly statusText = signal<string | null>(null);
  readonly capabilities = signal<VaultCapabilities>(DEFAULT_CAPABILITIES);
  readonly recent = signal<RecentVault | null>(null);
  readonly version = signal(FALLBACK_VERSION);
  /** The engine has told its version and facts (or the wait for it ended): no more placeholder. */
  readonly infoLoaded = signal(false);
  /** In a plain browser: the engine's vault folder, where vaults are opened and made by name. */
  readonly folder = signal<VaultFolder | null>(null);
  readonly newName = signal('');
  readonly newNameProblem = signal<string | null>(null);
  /** A refused open or create, shown in the dialog under the password. */
  readonly dialogError = signal<string | null>(null);
  /** Without the host there are no native file dialogs: the vault folder stands in for them. */
  readonly inBrowser: boolean;

  readonly dialog = signal<PasswordDialog | null>(null);
  readonly email = signal('');
  readonly password = signal('');
  readonly saved = signal(false);
  readonly reveal = signal(false);

  readonly busy = computed(
    () => this.loading() || this.waitingForServer() || this.restarting() || !this.infoLoaded(),
  );
  readonly actionsDisabled = computed(() => !this.serverReady() || this.busy());
  // Only the host can restart the engine; a browser can only say where that is done.
  readonly restartOffered = computed(() => this.env.insideHost() && this.serverCrashed());
  readonly emailInvalid = computed(
    () => this.dialog()?.mode === 'create' && this.email() !== '' && !isValidEmail(this.email()),
  );
  readonly canConfirm = computed(() => {
    const d = this.dialog();
    if (!d || this.password() === '') return false;
    if (d.mode === 'open') return true;
    return isValidEmail(this.email()) && (!d.secured || this.saved());
  });

  private active = false;
  private firstRead: Promise<void> = Promise.resolve();
  private unlisten: (() => void) | null = null;
  private keptRetry: (() => Promise<void>) | null = null;

  constructor(private readonly env: VaultSelectorEnv) {
    this.inBrowser = !env.insideHost();
  }

  /** On entry: read the engine's facts, take a handed-over file, follow new ones, wait for the engine. */
  start(): void {
    this.active = true;
    this.firstRead = this.readInfo();
    void this.takePending();
    void this.env
      .bridge()
      .then((bridge) => bridge.listen('open-vault-file', () => void this.takePending()))
      .then((off) => {
        if (this.active) this.unlisten = off;
        else off();
      })
      .catch(() => undefined);
    void this.waitAtStart();
  }

  /** On leaving: no more progress, no kept retry, no listener. */
  stop(): void {
    this.active = false;
    this.keptRetry = null;
    this.unlisten?.();
    this.unlisten = null;
  }

  /** Takes the host's pending vault file, if any, and opens it. */
  async takePending(): Promise<void> {
    if (!this.env.insideHost()) return;
    let path: unknown;
    try {
      path = await (await this.env.bridge()).invoke('take_pending_vault_file');
    } catch {
      return;
    }
    if (typeof path === 'string' && path) this.openPath(path);
  }

  /** A secured vault asks for its password first; any other is switched to at once. */
  openPath(path: string): void {
    if (this.loading() || this.dialog()) return;
    if (isSecuredPath(path, this.capabilities().securedExtension)) this.showDialog('open', true, path);
    else void this.switchTo(path, null);
  }

  openRecent(): void {
    const recent = this.recent();
    if (recent?.demo) void this.openDemo();
    else if (recent?.path) this.openPath(recent.path);
  }

  /** Makes (first time) or reopens the demo vault; the engine signs in to it itself. */
  async openDemo(): Promise<boolean> {
    if (this.loading() || this.dialog()) return false;
    this.dismissError();
    this.loading.set(true);
    this.statusText.set(this.env.t('Preparing the demo vault…'));
    try {
      const reply = await this.request('open', () => this.env.api.openDemo());
      this.statusText.set(null);
      this.env.auth.logout();
      this.env.auth.acceptSession(reply);
      // The household's month is the fullest first view of what the product does.
      this.env.navigate('/spending/transactions');
      return true;
    } catch (error) {
      this.statusText.set(null);
      const message = this.env.t('Failed to open the demo vault: {error}', { error: errorMessage(error) });
      this.failed(message, error, async () => void (await this.openDemo()));
      return false;
    } finally {
      this.loading.set(false);
    }
  }

  async openFile(): Promise<void> {
    const { plaintextExtension, securedExtension } = this.capabilities();
    let path: string | null;
    try {
      path = await (
        await this.env.bridge()
      ).openDialog({
        title: this.env.t('Open Vault File'),
        multiple: false,
        filters: [{ name: this.env.t('Brevant Vault'), extensions: [plaintextExtension, securedExtension] }],
      });
    } catch (error) {
      this.env.toast(
        this.env.t('Failed to open dialog: {error}', { error: errorMessage(error) }),
        'error',
        5000,
      );
      return;
    }
    if (path) this.openPath(path);
  }

  async create(secured: boolean): Promise<void> {
    const { plaintextExtension, securedExtension } = this.capabilities();
    const extension = secured ? securedExtension : plaintextExtension;
    let path: string | null;
    try {
      path = await (
        await this.env.bridge()
      ).saveDialog({
        title: secured ? this.env.t('Create Secured Vault') : this.env.t('Create New Vault'),
        defaultPath: 'brevant.' + extension,
        filters: [
          {
            name: secured ? this.env.t('Secured Vault (SQLCipher)') : this.env.t('SQLite Database'),
            extensions: [extension],
          },
        ],
      });
    } catch (error) {
      this.env.toast(
        this.env.t('Failed to open save dialog: {error}', { error: errorMessage(error) }),
        'error',
        5000,
      );
      return;
    }
    if (path) this.showDialog('create', secured, path);
  }

  generate(): void {
    this.password.set(generatePassword(this.env.randomValues));
    this.reveal.set(true);
    this.saved.set(false);
  }

  async copyPassword(): Promise<void> {
    try {
      await this.env.copyText(this.password());
      this.env.toast(this.env.t('Password copied to clipboard'), 'success', 2000);
    } catch {
      this.env.toast(this.env.t('Could not copy — please select and copy manually'), 'warning', 3000);
    }
  }

  cancelDialog(): void {
    if (this.loading()) return;
    this.dialog.set(null);
    this.clearFields();
  }

  /**
   * Runs the dialog's open or create. The dialog stays open until it succeeds, so a wrong password
   * is corrected in place; only an engine that stopped answering closes it for the error box.
   */
  async confirmDialog(): Promise<void> {
    const d = this.dialog();
    if (!d || !this.canConfirm() || this.loading()) return;
    const email = this.email();
    const password = this.password();
    this.dialogError.set(null);
    const done =
      d.mode === 'open'
        ? await this.switchTo(d.path, password, d.inFolder === true, true)
        : await this.createAt(d, email, password);
    if (done || this.serverError() !== null) {
      this.dialog.set(null);
      this.clearFields();
    }
  }

  /** A vault of the engine's vault folder (plain browser). */
  openFromFolder(name: string, secured: boolean): void {
    if (this.loading() || this.dialog()) return;
    if (secured) this.showDialog('open', true, name, true);
    else void this.switchTo(name, null, true, false);
  }

  /** A new vault named in the engine's vault folder (plain browser). */
  createInFolder(secured: boolean): void {
    const name = this.newName().trim();
    const problem = vaultNameProblem(name);
    this.newNameProblem.set(problem === null ? null : this.env.t(problem));
    if (problem !== null) return;
    const { plaintextExtension, securedExtension } = this.capabilities();
    this.showDialog(
      'create',
      secured,
      vaultFileName(name, secured ? securedExtension : plaintextExtension),
      true,
    );
  }

  dismissError(): void {
    this.serverError.set(null);
    this.serverCrashed.set(false);
    this.keptRetry = null;
  }

  async restartServer(): Promise<void> {
    this.restarting.set(true);
    this.statusText.set(this.env.t('Restarting the Brevant server…'));
    const ready = await this.env.backend.restart(undefined, (s) => this.progress(s));
    this.restarting.set(false);
    if (!this.active) return;
    if (!ready) {
      this.statusText.set(null);
      this.showServerError(
        this.env.t(
          'The Brevant server did not start after a restart. Quit Brevant completely and launch it again; if it persists, check the application log.',
        ),
      );
      return;
    }
    this.serverError.set(null);
    this.serverCrashed.set(false);
    this.serverReady.set(true);
    this.statusText.set(null);
    this.env.toast(this.env.t('Brevant server restarted'), 'success', 3000);
    await this.readInfo();
    const retry = this.keptRetry;
    this.keptRetry = null;
    if (retry) await retry();
  }

  private showDialog(mode: PasswordMode, secured: boolean, path: string, inFolder = false): void {
    this.clearFields();
    if (mode === 'create') {
      this.reveal.set(true);
      if (secured) this.password.set(generatePassword(this.env.randomValues));
    }
    this.dialog.set(inFolder ? { mode, secured, path, inFolder } : { mode, secured, path });
  }

  private clearFields(): void {
    this.dialogError.set(null);
    this.email.set('');
    this.password.set('');
    this.saved.set(false);
    this.reveal.set(false);
  }

  private async readInfo(): Promise<void> {
    const quiet = <T>(p: Promise<T>) => p.catch(() => null);
    const [caps, recent, build, folder] = await Promise.all([
      quiet(this.env.api.capabilities()),
      quiet(this.env.api.recentVault()),
      quiet(this.env.api.buildVersion()),
      this.inBrowser ? quiet(this.env.api.folder()) : Promise.resolve(null),
    ]);
    this.folder.set(folder && Array.isArray(folder.vaults) ? folder : null);
    this.capabilities.set({
      plaintextExtension: caps?.plaintextExtension || DEFAULT_CAPABILITIES.plaintextExtension,
      securedExtension: caps?.securedExtension || DEFAULT_CAPABILITIES.securedExtension,
    });
    this.recent.set(recent?.path ? recent : null);
    const version = typeof build?.version === 'string' ? build.version.trim() : '';
    this.version.set(version || FALLBACK_VERSION);
    // Inside the host an unanswered read is followed by the wait for the engine, which reads again.
    if (build || this.inBrowser) this.infoLoaded.set(true);
  }

  private async waitAtStart(): Promise<void> {
    if (!this.env.insideHost() || (await this.env.backend.isHealthy())) {
      this.serverReady.set(true);
      // An engine that answers health but not the facts still gets the selector going.
      await this.firstRead;
      this.infoLoaded.set(true);
      return;
    }
    this.waitingForServer.set(true);
    this.statusText.set(this.env.t(STARTING_LABEL));
    const ready = await this.env.backend.ensureReady(undefined, (s) => this.progress(s));
    this.waitingForServer.set(false);
    if (!this.active) return;
    this.statusText.set(null);
    this.infoLoaded.set(true);
    if (ready) {
      this.serverReady.set(true);
      await this.readInfo();
    } else if (!this.loading()) this.showServerError(this.env.t('The Brevant server did not start.'));
  }

  private progress(status: EngineStatus): void {
    if (!this.active || !(this.waitingForServer() || this.restarting())) return;
    if (status.state === 'starting' || status.state === 'stopped')
      this.statusText.set(this.env.t(this.env.backend.phaseLabel(status.phase)));
  }

  /** Shows a failure in the error box; a crash shows the engine's own message. */
  private showServerError(fallback: string): void {
    const last = this.env.backend.lastStatus;
    const crashed = last?.state === 'crashed';
    this.serverCrashed.set(crashed);
    this.serverError.set(crashed && last?.message ? last.message : fallback);
  }

  private async waitForServer(): Promise<void> {
    if (!this.env.insideHost() || (await this.env.backend.isHealthy())) return;
    const previous = this.statusText();
    this.statusText.set(this.env.t('Waiting for the Brevant server to start…'));
    const ready = await this.env.backend.ensureReady();
    this.statusText.set(previous);
    if (ready) return;
    const last = this.env.backend.lastStatus;
    throw new ServerDownError(
      last?.state === 'crashed' && last.message
        ? last.message
        : this.env.t('The Brevant server is not running.'),
    );
  }

  private request<T>(operation: VaultOperation, send: () => Promise<T | null | undefined>): Promise<T> {
    return expectResponse(send, {
      operation,
      attempts: operation === 'open' ? OPEN_ATTEMPTS : CREATE_ATTEMPTS,
      waitForServer: () => this.waitForServer(),
      sleep: this.env.sleep,
      warn: (message) => this.env.warn(message),
      t: (key) => this.env.t(key),
    });
  }

  private failed(message: string, error: unknown, retry: (() => Promise<void>) | null): void {
    if (error instanceof ServerDownError) {
      this.serverError.set(message);
      this.serverCrashed.set(this.env.backend.lastStatus?.state === 'crashed');
      this.keptRetry = retry;
    } else this.env.toast(message, 'error', 6000);
  }

  /** True when the vault was opened (and the selector navigated on). */
  private async switchTo(
    path: string,
    pwd: string | null,
    inFolder = false,
    inDialog = false,
  ): Promise<boolean> {
    this.dismissError();
    this.loading.set(true);
    this.statusText.set(this.env.t('Opening vault — checking schema…'));
    try {
      const reply = await this.request('open', () =>
        inFolder ? this.env.api.openInFolder(path, pwd) : this.env.api.switchVault(path, pwd),
      );
      const notice = migrationNotice(reply, this.env.t);
      this.statusText.set(notice);
      if (notice) this.env.toast(notice, 'success', 6000);
      this.env.auth.logout();
      this.env.navigate((await this.env.auth.tryBootstrap()) ? '/config/wallets' : '/login');
      return true;
    } catch (error) {
      this.statusText.set(null);
      if (inDialog && !(error instanceof ServerDownError)) this.dialogError.set(errorMessage(error));
      else {
        const message = this.env.t('Failed to open vault: {error}', { error: errorMessage(error) });
        this.failed(message, error, async () => void (await this.switchTo(path, pwd, inFolder)));
      }
      return false;
    } finally {
      this.loading.set(false);
    }
  }

  /** True when the vault was made (and the selector navigated on). */
  private async createAt(d: PasswordDialog, email: string, password: string): Promise<boolean> {
    this.dismissError();
    this.loading.set(true);
    try {
      const request = { secured: d.secured, email: email || null, cred: password || null };
      await this.request('create', () =>
        d.inFolder
          ? this.env.api.createInFolder({ name: d.path, ...request })
          : this.env.api.createVault({ path: d.path, ...request }),
      );
      this.env.auth.logout();
      let signedIn = false;
      try {
        signedIn = await this.env.auth.login(email, password);
      } catch (error) {
        this.env.warn('[Vault] Sign-in after creating the vault failed:', errorMessage(error));
      }
      this.env.navigate(signedIn ? '/config/wallets' : '/login');
      return true;
    } catch (error) {
      if (!(error instanceof ServerDownError)) this.dialogError.set(errorMessage(error));
      else
        this.failed(
          this.env.t('Failed to create vault: {error}', { error: errorMessage(error) }),
          error,
          null,
        );
      return false;
    } finally {
      this.loading.set(false);
    }
  }
}

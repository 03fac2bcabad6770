import { ChangeDetectionStrategy, Component, DestroyRef, inject } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { Router } from '@angular/router';
import { DialogModule } from 'primeng/dialog';
import { ProgressBarModule } from 'primeng/progressbar';
import { firstValueFrom, Observable } from 'rxjs';
import { AuthenticationService } from '../core/authentication.service';
import { BackendService } from '../core/desktop/backend.service';
import { desktopBridge } from '../core/desktop/desktop-bridge';
import { insideDesktopHost } from '../core/host-bridge';
import { IconComponent } from '../core/icon.component';
import { TPipe } from '../core/i18n/pipes';
import { I18nService } from '../core/i18n/i18n.service';
import { NotifyService } from '../core/notify.service';
import { VaultApiService } from './vault-api.service';
import { DemoOptionComponent } from './demo-option.component';
import { VaultFolderComponent } from './vault-folder.component';
import { fileNameOf, VaultSelector } from './vault-selector';

const reply = <T>(call: Observable<T>) => firstValueFrom(call, { defaultValue: null });

/** The vault selector: the desktop build's first screen; in a plain browser, the vault folder. */
@Component({
  selector: 'app-vault',
  imports: [
    FormsModule,
    DialogModule,
    ProgressBarModule,
    IconComponent,
    TPipe,
    VaultFolderComponent,
    DemoOptionComponent,
  ],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './vault.component.html',
  styleUrl: './vault.component.css',
})
export class VaultComponent {
  private readonly i18n = inject(I18nService);
  private readonly notify = inject(NotifyService);
  private readonly auth = inject(AuthenticationService);
  private readonly router = inject(Router);
  private readonly api = inject(VaultApiService);

  protected readonly vault = new VaultSelector({
    api: {
      capabilities: () => reply(this.api.capabilities()),
      recentVault: () => reply(this.api.recentVault()),
      buildVersion: () => reply(this.api.buildVersion()),
      switchVault: (path, pwd) => reply(this.api.switchVault(path, pwd)),
      createVault: (request) => reply(this.api.createVault(request)),
      folder: () => reply(this.api.folder()),
      createInFolder: (request) => reply(this.api.createInFolder(request)),
      openInFolder: (name, pwd) => reply(this.api.openInFolder(name, pwd)),
      openDemo: () => reply(this.api.openDemo()),
    },
    backend: inject(BackendService),
    insideHost: insideDesktopHost,
    bridge: desktopBridge,
    auth: {
      logout: () => this.auth.logout(),
      tryBootstrap: () => this.auth.tryBootstrap(),
      login: async (email, password) => (await reply(this.auth.login(email, password))) !== null,
      acceptSession: (record) => this.auth.acceptToken(record),
    },
    navigate: (url) => void this.router.navigateByUrl(url),
    toast: (message, type, lifeMs) => this.notify.showToast(message, type, lifeMs),
    t: (key, params) => this.i18n.t(key, params),
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    randomValues: (values) => crypto.getRandomValues(values),
    copyText: (text) => navigator.clipboard.writeText(text),
    warn: (message, ...details) => console.warn(message, ...details),
  });

  constructor() {
    this.vault.start();
    inject(DestroyRef).onDestroy(() => this.vault.stop());
  }

  protected readonly fileName = fileNameOf;

  protected dialogVisibility(visible: boolean): void {
    if (!visible) this.vault.cancelDialog();
  }
}

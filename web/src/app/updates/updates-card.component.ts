import { ChangeDetectionStrategy, Component, computed, DestroyRef, inject, signal } from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import { finalize, firstValueFrom } from 'rxjs';
import { AppConfigService } from '../core/app-config.service';
import { DesktopUpdateService } from '../core/desktop/desktop-update.service';
import { EngineUpdateStatus } from '../core/desktop/update-check';
import { UpdateCheckService } from '../core/desktop/update-check.service';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { NotifyService } from '../core/notify.service';
import { VaultApiService } from '../vault/vault-api.service';
import { UpdateProgressComponent } from './update-progress.component';
import { insideDesktopHost } from '../core/host-bridge';
import { formatSize, statusReadError, updateFailure, updatesBadge } from './update-view';
import { UpdateRequests } from './update-requests.service';

const DEFAULT_INTERVAL_HOURS = 24;

/** The "Updates" area of the settings screen: the host's update flow and the engine's own view. */
@Component({
  selector: 'app-updates-card',
  imports: [TPipe, UpdateProgressComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './updates-card.component.html',
  styleUrl: './updates-card.component.css',
})
export class UpdatesCardComponent {
  protected readonly updates = inject(DesktopUpdateService);
  private readonly engineUpdates = inject(UpdateCheckService);
  private readonly notify = inject(NotifyService);
  private readonly i18n = inject(I18nService);
  private readonly destroyRef = inject(DestroyRef);
  protected readonly isDesktopBuild = inject(AppConfigService).isDesktopBuild;
  private readonly requests = inject(UpdateRequests);
  /** The host's own update flow is there to follow (not in a plain browser). */
  protected readonly inHost = insideDesktopHost();

  protected readonly host = this.updates.status;
  protected readonly engine = signal<EngineUpdateStatus | null>(null);
  protected readonly loading = signal(true);
  protected readonly checking = signal(false);
  protected readonly saving = signal(false);
  protected readonly loadError = signal<string | null>(null);
  protected readonly skew = signal<{ app: string; backend: string } | null>(null);
  protected readonly notesShown = signal(false);

  protected readonly desktop = computed(() => this.engine()?.mode === 'desktop' || this.isDesktopBuild());
  protected readonly badge = computed(() =>
    updatesBadge({
      desktop: this.desktop(),
      host: this.host(),
      checking: this.checking(),
      loading: this.loading(),
      engine: this.engine(),
    }),
  );
  protected readonly hostActive = computed(
    () => this.inHost && !['idle', 'checking'].includes(this.host().stage),
  );
  protected readonly hostFailed = computed(() => this.inHost && this.host().stage === 'failed');
  /** The one failure sentence the card shows, or null. */
  protected readonly failure = computed(() =>
    updateFailure(this.hostFailed() ? this.host() : null, this.engine(), (key, params) =>
      this.i18n.t(key, params),
    ),
  );
  protected readonly offered = computed(
    () => (!!this.engine()?.available || (this.isDesktopBuild() && this.hostActive())) && !this.hostFailed(),
  );
  protected readonly releaseNotes = computed(() => this.engine()?.latest?.notes || this.host().notes || null);
  protected readonly packageSize = computed(() => {
    const size = this.engine()?.download?.size;
    return typeof size === 'number' && size >= 0 ? formatSize(size) : null;
  });
  protected readonly offeredVersion = computed(
    () => this.host().version || this.engine()?.latest?.version || '',
  );

  constructor() {
    this.requests.cardShown.set(true);
    this.destroyRef.onDestroy(() => this.requests.cardShown.set(false));
    void this.updates.init();
    this.engineUpdates
      .status()
      .pipe(
        takeUntilDestroyed(this.destroyRef),
        finalize(() => this.loading.set(false)),
      )
      .subscribe({
        next: (status) => this.engine.set(status),
        error: (error) =>
          this.loadError.set(statusReadError(error) ?? this.i18n.t('Could not read the update status')),
      });
    void this.readSkew();
  }

  protected when(text: string | null | undefined): string {
    if (!text) return '';
    const date = new Date(text);
    return Number.isNaN(date.getTime()) ? text : date.toLocaleString(this.i18n.locale);
  }

  /** The footer's one button: a new check, or after a failed update the check and download again. */
  protected checkNow(): void {
    this.requests.markAsked();
    if (this.hostFailed()) {
      void this.tryAgain();
      return;
    }
    this.checking.set(true);
    if (this.isDesktopBuild() && this.inHost) void this.updates.check();
    this.engineUpdates
      .check()
      .pipe(finalize(() => this.checking.set(false)))
      .subscribe({
        next: (status) => this.engine.set(status),
        error: (error) => this.notify.showError(error, this.i18n.t('Update check failed')),
      });
  }

  protected setAutomatic(enabled: boolean): void {
    const interval = this.engine()?.intervalHours ?? DEFAULT_INTERVAL_HOURS;
    this.saving.set(true);
    this.engineUpdates
      .saveSettings(enabled, interval)
      .pipe(finalize(() => this.saving.set(false)))
      .subscribe({
        next: (status) => this.engine.set(status),
        error: (error) => this.notify.showError(error, this.i18n.t('Could not save the update setting')),
      });
  }

  protected async download(): Promise<void> {
    this.requests.markAsked();
    if (this.host().stage !== 'available' && !(await this.updates.check())) return;
    await this.updates.download();
  }

  protected async tryAgain(): Promise<void> {
    await this.updates.check();
    if (this.host().stage === 'available') await this.updates.download();
  }

  protected restartNow(): void {
    this.requests.markAsked();
    void this.updates.installAndRestart();
  }

  protected async copyDigest(digest: string): Promise<void> {
    try {
      await navigator.clipboard.writeText(digest);
      this.notify.showToast(this.i18n.t('{what} copied', { what: 'SHA-256' }), 'success', 2000);
    } catch {
      this.notify.showToast(this.i18n.t('Could not copy the {what}', { what: 'sha-256' }), 'error');
    }
  }

  private async readSkew(): Promise<void> {
    if (!this.isDesktopBuild()) return;
    const build = await firstValueFrom(inject(VaultApiService).buildVersion(), { defaultValue: null }).catch(
      () => null,
    );
    const shell = await this.updates.shellVersionMismatch(build?.version, build?.versionSource);
    if (shell && build) this.skew.set({ app: shell, backend: build.version.trim() });
  }
}

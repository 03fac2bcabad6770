import { ChangeDetectionStrategy, Component, computed, inject, input } from '@angular/core';
import { DesktopUpdateService } from '../core/desktop/desktop-update.service';
import { IconComponent } from '../core/icon.component';
import { I18nService } from '../core/i18n/i18n.service';
import { NotifyService } from '../core/notify.service';
import { Router } from '@angular/router';
import { insideDesktopHost } from '../core/host-bridge';
import { UpdateRequests } from './update-requests.service';

/**
 * The header's update button (desktop build): checks and opens the Updates card. A failed automatic
 * check shows here; in a plain browser the button says why it cannot work.
 */
@Component({
  selector: 'app-update-button',
  imports: [IconComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `<button
    type="button"
    class="header-btn"
    data-test="update-button"
    [class.attention]="failed()"
    [title]="title()"
    [disabled]="!inHost || checking() || downloading()"
    (click)="check()"
  >
    <app-icon name="cilCloudDownload" />
  </button>`,
  styles: `
    .attention {
      color: var(--app-danger-fg);
    }
  `,
})
export class UpdateButtonComponent {
  private readonly updates = inject(DesktopUpdateService);
  private readonly notify = inject(NotifyService);
  private readonly i18n = inject(I18nService);

  /** The application version the layout shows. */
  readonly version = input('');

  private readonly router = inject(Router);
  private readonly requests = inject(UpdateRequests);
  protected readonly inHost = insideDesktopHost();

  protected readonly checking = computed(() => this.updates.status().stage === 'checking');
  protected readonly downloading = computed(() => this.updates.status().stage === 'downloading');
  protected readonly failed = computed(() => this.updates.status().stage === 'failed');
  protected readonly title = computed(() => {
    if (!this.inHost) return this.i18n.t('Only the desktop app can update itself.');
    if (this.checking()) return this.i18n.t('Checking for updates…');
    if (this.failed())
      return this.i18n.t('The last update check failed: {error}', { error: this.updates.status().error });
    return this.i18n.t('Check for updates');
  });

  protected async check(): Promise<void> {
    this.requests.markAsked();
    void this.router.navigateByUrl('/updates');
    const found = await this.updates.check();
    if (!found && this.updates.status().stage === 'idle')
      this.notify.showToast(
        this.i18n.t('Brevant {version} is up to date', { version: this.version() }),
        'info',
        3000,
      );
  }
}

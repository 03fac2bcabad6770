import { ChangeDetectionStrategy, Component, computed, inject, input } from '@angular/core';
import { DesktopUpdateService } from '../core/desktop/desktop-update.service';
import { IconComponent } from '../core/icon.component';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { NotifyService } from '../core/notify.service';

/** The header's update button (desktop build). */
@Component({
  selector: 'app-update-button',
  imports: [IconComponent, TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `<button
    type="button"
    class="header-btn"
    data-test="update-button"
    [title]="(checking() ? 'Checking for updates…' : 'Check for updates') | t"
    [disabled]="checking() || downloading()"
    (click)="check()"
  >
    <app-icon name="cilCloudDownload" />
  </button>`,
})
export class UpdateButtonComponent {
  private readonly updates = inject(DesktopUpdateService);
  private readonly notify = inject(NotifyService);
  private readonly i18n = inject(I18nService);

  /** The application version the layout shows. */
  readonly version = input('');

  protected readonly checking = computed(() => this.updates.status().stage === 'checking');
  protected readonly downloading = computed(() => this.updates.status().stage === 'downloading');

  protected async check(): Promise<void> {
    const found = await this.updates.check();
    if (!found && this.updates.status().stage === 'idle')
      this.notify.showToast(
        this.i18n.t('Brevant {version} is up to date', { version: this.version() }),
        'info',
        3000,
      );
  }
}

import { ChangeDetectionStrategy, Component, computed, inject } from '@angular/core';
import { DesktopUpdateService } from '../core/desktop/desktop-update.service';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { UpdateProgressComponent } from './update-progress.component';
import { UpdateRequests } from './update-requests.service';
import { hostUpdateError } from './update-view';

/**
 * The update notice under the content (desktop build), for every stage but idle and checking; a
 * failure only when the user asked for the work that failed.
 */
@Component({
  selector: 'app-update-notice',
  imports: [TPipe, UpdateProgressComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    @let s = updates.status();
    @switch (s.stage) {
      @case ('available') {
        <div class="update-notice" data-test="update-notice" data-stage="available">
          <strong>{{ 'Brevant {version} is available.' | t: { version: s.version } }}</strong>
          @if (s.notes) {
            <p class="notes">{{ s.notes }}</p>
          }
          <div class="buttons">
            <button type="button" class="p-button" (click)="requests.markAsked(); updates.download()">
              {{ 'Download' | t }}
            </button>
            <button type="button" class="p-button p-button-secondary" (click)="updates.dismiss()">
              {{ 'Later' | t }}
            </button>
          </div>
        </div>
      }
      @case ('downloading') {
        <div class="update-notice" data-test="update-notice" data-stage="downloading">
          <strong>{{ 'Downloading Brevant {version}…' | t: { version: s.version } }}</strong>
          <app-update-progress [percent]="s.percent" />
        </div>
      }
      @case ('ready') {
        <div class="update-notice" data-test="update-notice" data-stage="ready">
          <strong>{{ 'Brevant {version} is ready.' | t: { version: s.version } }}</strong>
          {{ 'Restart to finish installing.' | t }}
          <div class="buttons">
            <button
              type="button"
              class="p-button"
              (click)="requests.markAsked(); updates.installAndRestart()"
            >
              {{ 'Restart now' | t }}
            </button>
            <button type="button" class="p-button p-button-secondary" (click)="updates.dismiss()">
              {{ 'Later' | t }}
            </button>
          </div>
        </div>
      }
      @case ('failed') {
        @if (requests.asked() && !requests.cardShown()) {
          <div class="update-notice failed" data-test="update-notice" data-stage="failed">
            <strong>{{ 'Update failed.' | t }}</strong> {{ failure() }}
            <div class="buttons">
              <button type="button" class="p-button p-button-secondary" (click)="dismiss()">
                {{ 'Dismiss' | t }}
              </button>
            </div>
          </div>
        }
      }
    }
  `,
  styles: `
    .update-notice {
      margin: 0.8rem;
      padding: 0.8rem 1rem;
      border-radius: 8px;
      border: 1px solid var(--app-border);
      background: var(--app-surface);
    }
    .update-notice.failed {
      border-color: var(--app-danger-fg);
    }
    .notes {
      white-space: pre-wrap;
      margin: 0.4rem 0;
    }
    .buttons {
      display: flex;
      gap: 0.5rem;
      margin-top: 0.5rem;
    }
  `,
})
export class UpdateNoticeComponent {
  protected readonly updates = inject(DesktopUpdateService);
  protected readonly requests = inject(UpdateRequests);
  private readonly i18n = inject(I18nService);
  protected readonly failure = computed(() =>
    hostUpdateError(this.updates.status().error, (key) => this.i18n.t(key)),
  );

  protected dismiss(): void {
    this.requests.clear();
    this.updates.dismiss();
  }
}

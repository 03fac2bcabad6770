import { ChangeDetectionStrategy, Component, input, output } from '@angular/core';
import { ButtonModule } from 'primeng/button';
import { DialogModule } from 'primeng/dialog';
import { TPipe } from '../core/i18n/pipes';

/** A question with yes and no; `html` may hold bold marks (callers escape the data in it). */
export interface ConfirmRequest {
  title: string;
  html: string;
  accept: () => void;
  /** Runs when the answer is no or the question is dismissed. */
  reject?: () => void;
}

/** A small modal yes/no question. */
@Component({
  selector: 'app-confirm-box',
  imports: [ButtonModule, DialogModule, TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <p-dialog
      [visible]="!!request()"
      (visibleChange)="!$event && no()"
      [header]="request()?.title ?? ''"
      [modal]="true"
      [draggable]="false"
      [style]="{ width: '420px' }"
      appendTo="body"
    >
      <p data-test="confirm-text" [innerHTML]="request()?.html ?? ''"></p>
      <ng-template #footer>
        <p-button [text]="true" [label]="'No' | t" (onClick)="no()" data-test="confirm-no" />
        <p-button [label]="'Yes' | t" (onClick)="yes()" data-test="confirm-yes" />
      </ng-template>
    </p-dialog>
  `,
})
export class ConfirmBoxComponent {
  /** The open question, or null. */
  readonly request = input<ConfirmRequest | null>(null);
  /** Fired when the question is answered or dismissed. */
  readonly done = output<void>();

  protected no(): void {
    const request = this.request();
    this.done.emit();
    request?.reject?.();
  }

  protected yes(): void {
    const request = this.request();
    this.done.emit();
    request?.accept();
  }
}

import { ChangeDetectionStrategy, Component, input } from '@angular/core';

/** A download bar: the percent, or a full striped, moving bar while the size is unknown. */
@Component({
  selector: 'app-update-progress',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `<div class="bar" role="progressbar" [attr.aria-valuenow]="percent()">
    <div
      class="fill"
      data-test="update-progress-fill"
      [class.unknown]="percent() === null"
      [style.width.%]="percent() ?? 100"
    ></div>
  </div>`,
  styles: `
    .bar {
      height: 8px;
      border-radius: 4px;
      background: var(--app-hover);
      overflow: hidden;
      margin: 0.4rem 0;
    }
    .fill {
      height: 100%;
      background: var(--app-primary);
      transition: width 0.2s;
    }
    .fill.unknown {
      background-image: linear-gradient(
        45deg,
        rgba(255, 255, 255, 0.25) 25%,
        transparent 25%,
        transparent 50%,
        rgba(255, 255, 255, 0.25) 50%,
        rgba(255, 255, 255, 0.25) 75%,
        transparent 75%
      );
      background-size: 1rem 1rem;
      animation: stripes 1s linear infinite;
    }
    @keyframes stripes {
      from {
        background-position: 1rem 0;
      }
      to {
        background-position: 0 0;
      }
    }
  `,
})
export class UpdateProgressComponent {
  /** 0 to 100, or null when the size is unknown. */
  readonly percent = input<number | null>(null);
}

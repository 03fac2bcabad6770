import { ChangeDetectionStrategy, Component, effect, inject, input, output, signal } from '@angular/core';
import { DialogModule } from 'primeng/dialog';
import { firstValueFrom } from 'rxjs';
import { errorMessage } from '../core/api-error';
import { TPipe } from '../core/i18n/pipes';
import { tk } from '../core/i18n/translate';
import { PortfolioCryptoService } from './portfolio-api';

/** What the phases of the market scan mean. */
export const PHASES: readonly { phase: string; text: string }[] = [
  { phase: 'A', text: tk('Accumulation: tight range, rising volume, buying pressure') },
  { phase: 'B', text: tk('Ignition: volume spike and range breakout, early in the move') },
  { phase: 'C', text: tk('Late / distribution: already pumped — avoid chasing') },
  { phase: '–', text: tk('Not in play') },
];

/** The "In the Game" market scan; without a market-data source it says so. */
@Component({
  selector: 'app-market-scan-dialog',
  imports: [DialogModule, TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <p-dialog
      [visible]="open()"
      (visibleChange)="!$event && closed.emit()"
      [header]="'In the Game' | t"
      [modal]="true"
      [draggable]="false"
      [style]="{ width: 'min(640px, 96vw)' }"
      appendTo="body"
    >
      <div data-test="market-scan">
        @if (message()) {
          <p class="unavailable" data-test="scan-unavailable">{{ message() }}</p>
        }
        <ul class="phases">
          @for (p of phases; track p.phase) {
            <li>
              <b>{{ p.phase }}</b> {{ p.text | t }}
            </li>
          }
        </ul>
      </div>
    </p-dialog>
  `,
  styleUrl: './portfolio-dialogs.css',
})
export class MarketScanDialogComponent {
  private readonly api = inject(PortfolioCryptoService);
  /** Whether the dialog is open. */
  readonly open = input(false);
  readonly closed = output<void>();
  protected readonly phases = PHASES;
  protected readonly message = signal('');

  constructor() {
    effect(() => {
      if (this.open()) void this.load();
    });
  }

  private async load(): Promise<void> {
    try {
      await firstValueFrom(this.api.marketScan());
      this.message.set('');
    } catch (e) {
      this.message.set(errorMessage(e));
    }
  }
}

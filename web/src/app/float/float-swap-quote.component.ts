import { ChangeDetectionStrategy, Component, computed, inject, input, output, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { engineSentence } from '../core/i18n/engine-messages';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { tk } from '../core/i18n/translate';
import { estimatedMinutes } from './float-history';
import { maskAddress } from './float-logic';
import { FloatSwapQuote } from './float-types';

function dollars(value: number | string | null): string | null {
  if (value === null || value === '') return null;
  const n = Number(value);
  if (!Number.isFinite(n)) return null;
  return (n < 0 ? '-$' : '$') + Math.abs(n).toFixed(2);
}

/** The engine's own quote warnings, translated when shown (a venue's notes show as they come). */
export const QUOTE_WARNINGS = [
  tk("The amount was lowered to what the float's confirmed bitcoin covers after the network fee."),
  tk("The amount was lowered to what the float's ether covers after the network fee."),
];

/** A swap quote as the engine judged it, and the passphrase that carries it out. */
@Component({
  selector: 'app-float-swap-quote',
  imports: [FormsModule, TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  styleUrls: ['./float.component.css'],
  template: `
    @let q = quote();
    <div class="quote" data-test="quote">
      <dl class="quote-facts">
        <dt>{{ 'Amount' | t }}</dt>
        <dd data-test="quote-amount">{{ q.AmountIn }} {{ q.From }} → {{ q.To }}</dd>
        <dt>{{ 'Expected out' | t }}</dt>
        <dd data-test="quote-out">
          {{ q.ExpectedOut ?? '—' }} {{ q.ExpectedOut === null ? '' : q.To }} ({{ outUsd() ?? '—' }})
        </dd>
        <dt>{{ 'Minimum out' | t }}</dt>
        <dd>{{ q.MinOut ?? '—' }} {{ q.MinOut === null ? '' : q.To }}</dd>
        <dt>{{ 'Cost vs mid' | t }}</dt>
        <dd data-test="quote-cost">
          {{ costUsd() ?? '—' }} · {{ q.CostVsMidBps === null ? '—' : q.CostVsMidBps + ' bps' }} ·
          {{ venue() }}
        </dd>
        <dt>{{ 'Destination' | t }}</dt>
        <dd>{{ destination() }}</dd>
        <dt>{{ 'Time' | t }}</dt>
        <dd>{{ minutes() }}</dd>
      </dl>
      @for (w of q.Warnings; track $index) {
        <div class="warning-box" data-test="quote-warning">{{ w | t }}</div>
      }
      @if (!q.Allowed) {
        <div class="warning-box error" data-test="quote-reject">{{ reason() }}</div>
      }
      <div class="row">
        <label
          >{{ 'Passphrase' | t }}
          <input
            type="password"
            autocomplete="off"
            data-test="swap-pass"
            [ngModel]="pass()"
            (ngModelChange)="pass.set($event)"
            (keydown.enter)="submit()"
        /></label>
        <button
          type="button"
          class="primary"
          data-test="swap-go"
          [disabled]="!q.Allowed || !pass() || busy()"
          (click)="submit()"
        >
          {{ 'Swap' | t }}
        </button>
      </div>
    </div>
  `,
})
export class FloatSwapQuoteComponent {
  private readonly i18n = inject(I18nService);

  /** The quote to show. */
  readonly quote = input.required<FloatSwapQuote>();
  /** Addresses shown in full rather than masked. */
  readonly showAddresses = input(false);
  /** Another action runs: the swap waits. */
  readonly busy = input(false);
  /** The user asked to swap with this passphrase. */
  readonly swap = output<string>();

  protected readonly pass = signal('');
  protected readonly outUsd = computed(() => dollars(this.quote().ExpectedOutUsd));
  protected readonly costUsd = computed(() => dollars(this.quote().CostUsd));
  protected readonly minutes = computed(() => estimatedMinutes(this.quote().EstimatedSeconds));
  protected readonly destination = computed(() => {
    const d = this.quote().Destination;
    return !d ? '—' : this.showAddresses() ? d : maskAddress(d);
  });
  protected readonly venue = computed(() => {
    const q = this.quote();
    if (q.Venue !== 'THORChain') return q.Venue;
    return q.ThorchainFeeBps === null ? 'THORChain' : `THORChain ${q.ThorchainFeeBps} bps`;
  });
  protected readonly reason = computed(() => {
    const q = this.quote();
    const said = q.RejectCode
      ? engineSentence(q.RejectCode, q.RejectParams ?? {}, (k, p) => this.i18n.t(k, p))
      : null;
    return said ?? q.RejectReason;
  });

  protected submit(): void {
    const pass = this.pass();
    if (!pass || !this.quote().Allowed || this.busy()) return;
    // Cleared on every attempt, so a wrong passphrase is never sent twice by accident.
    this.pass.set('');
    this.swap.emit(pass);
  }
}

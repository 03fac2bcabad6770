import { ChangeDetectionStrategy, Component, input } from '@angular/core';
import { TPipe } from '../core/i18n/pipes';
import { VaultSelector } from './vault-selector';

/** The selector's extra option: the demo vault, made or reopened by the engine and signed in to. */
@Component({
  selector: 'app-demo-option',
  imports: [TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  styleUrl: './vault.component.css',
  host: { class: 'demo-row' },
  template: `
    <section class="option demo-option">
      <h3>{{ 'Open the demo vault' | t }}</h3>
      <p>
        {{
          'Try Brevant on generated sample records: two years of household finances, trading accounts, backtests and prices.'
            | t
        }}
      </p>
      <button
        type="button"
        class="p-button p-button-secondary"
        data-test="open-demo"
        [disabled]="vault().actionsDisabled()"
        (click)="vault().openDemo()"
      >
        {{ 'Open the demo vault' | t }}
      </button>
    </section>
  `,
})
export class DemoOptionComponent {
  /** The selector whose state this shows. */
  readonly vault = input.required<VaultSelector>();
}

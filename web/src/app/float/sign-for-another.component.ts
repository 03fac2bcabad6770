import { ChangeDetectionStrategy, Component, inject, input, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { NotifyService } from '../core/notify.service';
import { APP_NAMES, CHAIN_NAMES, normaliseMessage, parseProofMessage } from './float-logic';
import { FloatStore, readAddress, signMessage } from './float-store';
import { FloatChain } from './float-types';
import type { LedgerClient } from './ledger/ledger-client';

const CHAIN_OF_NAME: Readonly<Record<string, FloatChain>> = {
  BTC: FloatChain.BTC,
  ETH: FloatChain.ETH,
  TRON: FloatChain.TRON,
};

/** Signing a proof message of another Brevant (one without a Ledger) on this machine's Ledger. */
@Component({
  selector: 'app-sign-for-another',
  imports: [FormsModule, TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  styleUrls: ['./float.component.css'],
  template: `
    <details data-test="sign-for-another">
      <summary>{{ 'Sign for another Brevant' | t }}</summary>
      <p class="muted">
        {{
          'Link the same Ledger on a Brevant without a Ledger (server, cloud): 1. read the address here and paste it there under Ledger address; 2. click Get message there and paste the message here; 3. sign it on the Ledger and paste the signature there.'
            | t
        }}
      </p>
      <div class="row">
        <label
          >{{ 'Chain' | t }}
          <select [ngModel]="chain()" (ngModelChange)="setChain($event)">
            @for (c of chains(); track c) {
              <option [ngValue]="c">{{ chainNames[c] }}</option>
            }
          </select>
        </label>
        <button type="button" [disabled]="store.busy()" (click)="read()">
          {{ 'Read Ledger address' | t }}
        </button>
      </div>
      @if (address()) {
        <p>
          <code>{{ address() }}</code>
          <button type="button" (click)="copy(address())">{{ 'Copy address' | t }}</button>
        </p>
      }
      <label
        >{{ 'Message from the other Brevant' | t }}
        <textarea
          rows="6"
          [ngModel]="message()"
          (ngModelChange)="message.set($event); signature.set('')"
        ></textarea>
      </label>
      <button type="button" [disabled]="!message().trim() || store.busy()" (click)="sign()">
        {{ 'Sign on Ledger' | t }}
      </button>
      @if (signature()) {
        <p>
          <code>{{ signature() }}</code>
          <button type="button" (click)="copy(signature())">{{ 'Copy signature' | t }}</button>
        </p>
      }
    </details>
  `,
})
export class SignForAnotherComponent {
  protected readonly store = inject(FloatStore);
  private readonly notify = inject(NotifyService);
  private readonly i18n = inject(I18nService);

  /** The chains offered. */
  readonly chains = input<FloatChain[]>([FloatChain.BTC, FloatChain.ETH]);
  /** The Ledger account number entered beside the link buttons. */
  readonly account = input(0);

  protected readonly chainNames = CHAIN_NAMES;
  protected readonly chain = signal<FloatChain>(FloatChain.BTC);
  protected readonly address = signal('');
  protected readonly message = signal('');
  protected readonly signature = signal('');

  protected setChain(chain: FloatChain): void {
    this.chain.set(chain);
    this.address.set('');
    this.signature.set('');
  }

  protected async read(): Promise<void> {
    this.signature.set('');
    await this.withLedger(this.chain(), async (client) => {
      this.address.set(await readAddress(client, this.chain(), this.account()));
    });
  }

  protected async sign(): Promise<void> {
    const text = normaliseMessage(this.message());
    const proof = parseProofMessage(text);
    if (!proof) {
      this.notify.showToast(
        this.i18n.t('Paste the whole message from "Get message" on the other Brevant.'),
        'warning',
      );
      return;
    }
    const chain = CHAIN_OF_NAME[proof.chain];
    this.chain.set(chain);
    this.signature.set('');
    await this.withLedger(chain, async (client) => {
      const ledger = await readAddress(client, chain, this.account());
      this.address.set(ledger);
      const same =
        chain === FloatChain.ETH
          ? ledger.toLowerCase() === proof.address.toLowerCase()
          : ledger === proof.address;
      if (!same) {
        throw new Error(
          this.i18n.t('The message is for {address}, but Ledger account {account} has {ledger}.', {
            address: proof.address,
            account: this.account(),
            ledger,
          }),
        );
      }
      this.store.ledgerStep.set(this.i18n.t('Check the message on the Ledger screen and approve it.'));
      this.signature.set(await signMessage(client, chain, this.account(), text));
      this.notify.showToast(this.i18n.t('Signed. Paste the signature into the other Brevant.'), 'success');
    });
  }

  private async withLedger(chain: FloatChain, work: (client: LedgerClient) => Promise<void>): Promise<void> {
    let client: LedgerClient | null = null;
    await this.store.act(async () => {
      try {
        this.store.ledgerStep.set(
          this.i18n.t('Connecting: open the {app} app on your Ledger.', { app: APP_NAMES[chain] }),
        );
        const { LedgerClient } = await import('./ledger/ledger-client');
        client = await LedgerClient.open();
        await work(client);
      } finally {
        this.store.ledgerStep.set('');
        await (client as LedgerClient | null)?.close();
      }
    });
  }

  protected copy(text: string): void {
    void navigator.clipboard?.writeText(text);
  }
}

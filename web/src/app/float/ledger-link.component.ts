import { ChangeDetectionStrategy, Component, computed, inject, input, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { firstValueFrom } from 'rxjs';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { tk } from '../core/i18n/translate';
import { NotifyService } from '../core/notify.service';
import { FloatApi } from './float-api';
import { CHAIN_NAMES, maskText } from './float-logic';
import { FloatStore } from './float-store';
import { FloatChain, FloatNonce } from './float-types';
import { ledgerSupported } from './ledger/ledger-client';
import { SignForAnotherComponent } from './sign-for-another.component';

/** Adding allowlist addresses: linking a Ledger on this machine, or a signature made elsewhere. */
@Component({
  selector: 'app-ledger-link',
  imports: [FormsModule, TPipe, SignForAnotherComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  styleUrls: ['./float.component.css'],
  template: `
    <p class="muted">
      {{
        'Tie the float to your Ledger: it reads your Ledger receive address and you approve a proof message on the device. The float can then withdraw only to that Ledger.'
          | t
      }}
    </p>
    @if (!canReachLedger) {
      <div class="warning-box" data-test="no-ledger">
        {{
          'This browser cannot reach a Ledger (WebHID). Use Chrome or Edge, or sign the message in the Brevant desktop app (Linked Addresses → Sign for another Brevant), Sparrow, Rabby or TronLink and paste the signature below.'
            | t
        }}
      </div>
    }
    <div class="row">
      <label
        >{{ 'Ledger account' | t }}
        <input type="number" min="0" step="1" data-test="ledger-account" [(ngModel)]="account" />
      </label>
      <label
        >{{ 'Passphrase' | t }}
        <input type="password" autocomplete="off" data-test="ledger-pass" [(ngModel)]="ledgerPass" />
      </label>
      @for (chain of chains(); track chain) {
        <button
          type="button"
          [attr.data-test]="'link-' + chainName(chain)"
          [disabled]="!canReachLedger || !anyPass() || store.busy()"
          (click)="link(chain)"
        >
          {{ (store.hasEntry(chain) ? linkAgainText[chain] : linkText[chain]) | t }}
        </button>
      }
    </div>
    @if (store.ledgerStep()) {
      <p class="step" data-test="ledger-step">{{ store.ledgerStep() }}</p>
    }

    @if (canReachLedger && !wizard()) {
      <app-sign-for-another [chains]="chains()" [account]="accountNumber()" />
    }

    @if (!canReachLedger || !wizard()) {
      <h4>{{ 'Add with a signature from another device' | t }}</h4>
      <div class="row">
        <label
          >{{ 'Chain' | t }}
          <select data-test="add-chain" [disabled]="!!held()" [(ngModel)]="addChain">
            @for (chain of chains(); track chain) {
              <option [ngValue]="chain">{{ chainName(chain) }}</option>
            }
          </select>
        </label>
        <label class="grow"
          >{{ 'Ledger address' | t }}
          <input type="text" data-test="add-address" [disabled]="!!held()" [(ngModel)]="addAddress" />
        </label>
        <label
          >{{ 'Label' | t }}
          <input type="text" data-test="add-label" maxlength="100" [(ngModel)]="addLabel" />
        </label>
        <button
          type="button"
          data-test="get-message"
          [disabled]="!addAddress().trim() || store.busy()"
          (click)="getMessage()"
        >
          {{ 'Get message' | t }}
        </button>
      </div>
      @if (held(); as proof) {
        <p class="muted">
          {{
            'Sign this exact message with the Ledger (Brevant desktop app: Sign for another Brevant; Sparrow: Tools → Sign/Verify Message; Rabby: personal_sign), then paste the signature.'
              | t
          }}
        </p>
        @if (addChain() === tron) {
          <p class="muted">
            {{
              'Tron: sign it with TronLink (signMessageV2) or the Ledger Tron app; the signature is 0x followed by 130 hex characters.'
                | t
            }}
          </p>
        }
        <pre class="message" data-test="proof-message">{{
          wizard() ? mask(proof.Message) : proof.Message
        }}</pre>
        <button type="button" (click)="copy(proof.Message)">{{ 'Copy message' | t }}</button>
        <div class="row">
          <label class="grow"
            >{{ 'Signature' | t }}
            <input type="text" data-test="add-signature" [(ngModel)]="addSignature" />
          </label>
          <label
            >{{ 'Passphrase' | t }}
            <input type="password" autocomplete="off" data-test="add-pass" [(ngModel)]="addPass" />
          </label>
          <button
            type="button"
            class="primary"
            data-test="add-address-button"
            [disabled]="!addSignature().trim() || !addPass() || store.busy()"
            (click)="add(proof)"
          >
            {{ 'Add address' | t }}
          </button>
        </div>
        <p class="muted">
          {{
            'New addresses become usable after the allowlist delay unless the float has never held funds.' | t
          }}
        </p>
      }
    }
  `,
})
export class LedgerLinkComponent {
  protected readonly store = inject(FloatStore);
  private readonly api = inject(FloatApi);
  private readonly notify = inject(NotifyService);
  private readonly i18n = inject(I18nService);

  /** The chains offered. */
  readonly chains = input<FloatChain[]>([FloatChain.BTC, FloatChain.ETH]);
  /** In the creation wizard: addresses masked, the manual form only without a Ledger. */
  readonly wizard = input(false);

  protected readonly canReachLedger = ledgerSupported;
  protected readonly tron = FloatChain.TRON;
  protected readonly account = signal(0);
  protected readonly ledgerPass = signal('');
  protected readonly addChain = signal<FloatChain>(FloatChain.BTC);
  protected readonly addAddress = signal('');
  protected readonly addLabel = signal('');
  protected readonly addSignature = signal('');
  protected readonly addPass = signal('');
  protected readonly held = signal<FloatNonce | null>(null);
  protected readonly linkText: Record<number, string> = {
    [FloatChain.BTC]: tk('Link Ledger BTC'),
    [FloatChain.ETH]: tk('Link Ledger ETH'),
    [FloatChain.TRON]: tk('Link Ledger TRON'),
  };
  protected readonly linkAgainText: Record<number, string> = {
    [FloatChain.BTC]: tk('Link another Ledger BTC address'),
    [FloatChain.ETH]: tk('Link another Ledger ETH address'),
    [FloatChain.TRON]: tk('Link another Ledger TRON address'),
  };
  protected readonly anyPass = computed(() => this.ledgerPass() || this.addPass());

  protected accountNumber(): number {
    return Number(this.account()) || 0;
  }

  protected chainName(chain: FloatChain): string {
    return CHAIN_NAMES[chain];
  }

  protected mask(text: string): string {
    return maskText(text);
  }

  /** Clears the Ledger passphrase (the wizard's last step does on leaving). */
  clearPassphrase(): void {
    this.ledgerPass.set('');
  }

  protected async link(chain: FloatChain): Promise<void> {
    await this.store.linkLedger(chain, this.accountNumber(), this.ledgerPass() || this.addPass());
  }

  protected async getMessage(): Promise<void> {
    await this.store.act(async () => {
      const proof = await firstValueFrom(this.api.nonce(this.addChain(), this.addAddress().trim()));
      this.addSignature.set('');
      this.held.set(proof);
    });
  }

  protected async add(proof: FloatNonce): Promise<void> {
    const done = await this.store.act(
      async () => {
        await firstValueFrom(
          this.api.addAllowlist({
            Chain: this.addChain(),
            Address: this.addAddress().trim(),
            Label: this.addLabel(),
            Nonce: proof.Nonce,
            Signature: this.addSignature().trim(),
            Passphrase: this.addPass(),
          }),
        );
      },
      () => {
        this.addPass.set('');
        this.held.set(null);
      },
    );
    if (!done) return;
    this.held.set(null);
    this.addAddress.set('');
    this.addLabel.set('');
    this.addSignature.set('');
    this.addPass.set('');
    this.notify.showToast(this.i18n.t('Address added to the allowlist.'), 'success');
    await this.store.loadLists();
  }

  protected copy(text: string): void {
    void navigator.clipboard?.writeText(text);
  }
}

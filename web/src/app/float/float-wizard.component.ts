import {
  ChangeDetectionStrategy,
  Component,
  OnDestroy,
  inject,
  output,
  signal,
  viewChild,
} from '@angular/core';
import { FormsModule } from '@angular/forms';
import { firstValueFrom } from 'rxjs';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { tk } from '../core/i18n/translate';
import { NotifyService } from '../core/notify.service';
import { FloatApi } from './float-api';
import { confirmMatches, pickConfirmIndexes } from './float-logic';
import { FloatStore } from './float-store';
import { FloatChain } from './float-types';
import { LedgerLinkComponent } from './ledger-link.component';

export type WizardStep = 'idle' | 'words' | 'confirm' | 'ledger';

/** Creating or restoring the float: passphrase, the 24 words once, their confirmation, the Ledger links. */
@Component({
  selector: 'app-float-wizard',
  imports: [FormsModule, TPipe, LedgerLinkComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  styleUrls: ['./float.component.css'],
  template: `
    <section class="card" data-test="float-wizard">
      <h3>{{ 'Create the float wallet' | t }}</h3>
      @switch (step()) {
        @case ('idle') {
          <p>
            {{
              'Brevant generates a new 24-word seed. Never use your Ledger seed here. Pick a strong passphrase (5+ words) and keep it in your password manager.'
                | t
            }}
          </p>
          <div class="row">
            <label
              >{{ 'Passphrase' | t
              }}<input
                type="password"
                autocomplete="new-password"
                data-test="create-pass"
                [(ngModel)]="createPass"
            /></label>
            <label
              >{{ 'Repeat passphrase' | t
              }}<input
                type="password"
                autocomplete="new-password"
                data-test="create-pass2"
                [(ngModel)]="createPass2"
            /></label>
            <button
              type="button"
              class="primary"
              data-test="create"
              [disabled]="!createPass() || store.busy()"
              (click)="create()"
            >
              {{ 'Create' | t }}
            </button>
          </div>
          <h4>{{ 'Restore an existing float' | t }}</h4>
          <p class="muted">
            {{
              'Created the float on another Brevant instance? Enter its 24 words to use the same wallet here too. The passphrase protects the words on this machine only; it can differ from the other one.'
                | t
            }}
          </p>
          <textarea
            rows="3"
            data-test="import-words"
            [placeholder]="'24 recovery words, separated by spaces' | t"
            [(ngModel)]="importWords"
          ></textarea>
          <div class="row">
            <label
              >{{ 'Passphrase' | t
              }}<input
                type="password"
                autocomplete="new-password"
                data-test="import-pass"
                [(ngModel)]="importPass"
            /></label>
            <label
              >{{ 'Repeat passphrase' | t
              }}<input
                type="password"
                autocomplete="new-password"
                data-test="import-pass2"
                [(ngModel)]="importPass2"
            /></label>
            <button
              type="button"
              data-test="restore"
              [disabled]="!importWords().trim() || !importPass() || store.busy()"
              (click)="restore()"
            >
              {{ 'Restore' | t }}
            </button>
          </div>
        }
        @case ('words') {
          <p class="warning-box">
            {{
              'Write these 24 words on paper now. They are shown once and never again. Take your time: they stay here until you click the button below.'
                | t
            }}
          </p>
          <ol class="words" data-test="words">
            @for (word of words(); track $index) {
              <li>{{ word }}</li>
            }
          </ol>
          <button type="button" class="primary" data-test="words-written" (click)="toConfirm()">
            {{ 'I wrote down all 24 words, proceed' | t }}
          </button>
        }
        @case ('confirm') {
          <p>{{ 'Type these words from your paper backup.' | t }}</p>
          <div class="row">
            @for (index of confirmIndexes(); track index; let i = $index) {
              <label
                >{{ 'Word #{n}' | t: { n: index + 1 } }}
                <input
                  type="text"
                  autocomplete="off"
                  [attr.data-test]="'confirm-' + (index + 1)"
                  [ngModel]="confirmAnswers()[i]"
                  (ngModelChange)="answer(i, $event)"
                />
              </label>
            }
            <button type="button" class="primary" data-test="confirm" (click)="confirm()">
              {{ 'Confirm' | t }}
            </button>
          </div>
        }
        @case ('ledger') {
          <h4>{{ 'Link your Ledger' | t }}</h4>
          @if (imported()) {
            <p class="muted">
              {{
                'Restored. The Ledger links are kept per Brevant instance: link the same Ledger addresses here again so this machine can withdraw to them too. Once the float holds funds, a new link becomes active after the allowlist delay.'
                  | t
              }}
            </p>
          }
          <app-ledger-link [wizard]="true" />
          <p data-test="linked-btc">
            {{ 'Bitcoin: ' | t }}{{ (store.hasEntry(btc) ? 'linked' : 'not linked yet') | t }}
          </p>
          <p data-test="linked-eth">
            {{ 'Ethereum: ' | t }}{{ (store.hasEntry(eth) ? 'linked' : 'not linked yet') | t }}
          </p>
          <button type="button" class="primary" data-test="finish" (click)="finish()">
            {{ (store.hasEntry(btc) && store.hasEntry(eth) ? 'Finish' : 'Skip for now') | t }}
          </button>
        }
      }
    </section>
  `,
})
export class FloatWizardComponent implements OnDestroy {
  protected readonly store = inject(FloatStore);
  private readonly api = inject(FloatApi);
  private readonly notify = inject(NotifyService);
  private readonly i18n = inject(I18nService);
  private readonly link = viewChild(LedgerLinkComponent);

  /** The wizard went back to idle (the page shows the wallet then). */
  readonly finished = output<void>();

  readonly step = signal<WizardStep>('idle');
  protected readonly btc = FloatChain.BTC;
  protected readonly eth = FloatChain.ETH;
  protected readonly createPass = signal('');
  protected readonly createPass2 = signal('');
  protected readonly importWords = signal('');
  protected readonly importPass = signal('');
  protected readonly importPass2 = signal('');
  protected readonly words = signal<string[]>([]);
  protected readonly imported = signal(false);
  protected readonly confirmIndexes = signal<number[]>([]);
  protected readonly confirmAnswers = signal<string[]>([]);

  ngOnDestroy(): void {
    this.wipeWords();
  }

  protected async create(): Promise<void> {
    if (this.createPass() !== this.createPass2()) {
      this.notify.showToast(this.i18n.t('The two passphrases do not match.'), 'warning');
      return;
    }
    await this.store.act(async () => {
      const answer = await firstValueFrom(this.api.create(this.createPass()));
      this.words.set(answer.Words);
      this.createPass.set('');
      this.createPass2.set('');
      this.step.set('words');
    });
  }

  protected async restore(): Promise<void> {
    if (this.importPass() !== this.importPass2()) {
      this.notify.showToast(this.i18n.t('The two passphrases do not match.'), 'warning');
      return;
    }
    const typed = this.importWords();
    this.importWords.set('');
    const done = await this.store.act(
      async () => {
        await firstValueFrom(this.api.importWords(typed, this.importPass()));
      },
      () => this.importWords.set(typed),
    );
    if (!done) return;
    this.importPass.set('');
    this.importPass2.set('');
    this.imported.set(true);
    this.step.set('ledger');
    await this.store.refresh();
  }

  protected toConfirm(): void {
    const picks = pickConfirmIndexes(this.words().length);
    this.confirmIndexes.set(picks);
    this.confirmAnswers.set(picks.map(() => ''));
    this.step.set('confirm');
  }

  protected answer(i: number, value: string): void {
    this.confirmAnswers.update((all) => all.map((a, j) => (j === i ? value : a)));
  }

  protected async confirm(): Promise<void> {
    if (!confirmMatches(this.words(), this.confirmIndexes(), this.confirmAnswers())) {
      this.notify.showToast(this.i18n.t('A word does not match. Check your paper backup.'), 'warning');
      return;
    }
    this.wipeWords();
    this.step.set('ledger');
    await this.store.refresh();
  }

  protected async finish(): Promise<void> {
    this.link()?.clearPassphrase();
    this.notify.showToast(
      this.i18n.t(
        this.imported()
          ? tk('Float wallet restored. Unlock it to use it.')
          : tk('Float wallet created. Unlock it to use it.'),
      ),
      'success',
    );
    this.imported.set(false);
    this.step.set('idle');
    this.finished.emit();
    await this.store.refresh();
  }

  /** Overwrites every word before dropping the list. */
  wipeWords(): void {
    const held = this.words();
    for (let i = 0; i < held.length; i++) held[i] = '';
    this.words.set([]);
    this.confirmAnswers.set([]);
  }
}

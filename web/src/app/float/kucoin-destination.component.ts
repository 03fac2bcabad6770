import { ChangeDetectionStrategy, Component, computed, inject, input, output, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { Router } from '@angular/router';
import { firstValueFrom } from 'rxjs';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { NotifyService } from '../core/notify.service';
import { FloatApi } from './float-api';
import { CHAIN_NAMES, coinList } from './float-logic';
import { FloatStore } from './float-store';
import { FloatChain, KucoinCandidate, KucoinCandidates } from './float-types';
import { coinsOnChain, firstCoinOnChain, firstUnlinked, kucoinNetwork } from './kucoin-destination-logic';

/** Adding one of the user's own KuCoin deposit addresses, read from KuCoin, as a destination. */
@Component({
  selector: 'app-kucoin-destination',
  imports: [FormsModule, TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  styleUrls: ['./float.component.css'],
  template: `
    @if (!store.status()?.KucoinConfigured) {
      <p>
        <a href="" data-test="kucoin-configure" (click)="$event.preventDefault(); configure()">{{
          'Configure KuCoin API keys in Settings' | t
        }}</a>
      </p>
    } @else {
      <div data-test="kucoin-form">
        <p class="muted">
          {{
            'Withdraw to your own KuCoin deposit address. Brevant reads the address from KuCoin with your API keys, so it cannot be typed in or changed here.'
              | t
          }}
        </p>
        <div class="row">
          <label
            >{{ 'Chain' | t }}
            <select data-test="kucoin-chain" [ngModel]="chain()" (ngModelChange)="changeChain($event)">
              @for (c of chains(); track c) {
                <option [ngValue]="c">{{ chainName(c) }}</option>
              }
            </select>
          </label>
          <button type="button" data-test="kucoin-load" [disabled]="loading()" (click)="load()">
            {{ 'Load KuCoin addresses' | t }}
          </button>
          @if (loading()) {
            <span class="spinner" data-test="kucoin-loading"></span>
          }
        </div>
        @if (found(); as list) {
          @if (list.AccountUid) {
            <p data-test="kucoin-uid">{{ 'KuCoin account UID: {uid}' | t: { uid: list.AccountUid } }}</p>
          }
          @if (list.Candidates.length) {
            <table data-test="kucoin-candidates">
              <thead>
                <tr>
                  <th></th>
                  <th>{{ 'Asset' | t }}</th>
                  <th>{{ 'Network' | t }}</th>
                  <th>{{ 'Address' | t }}</th>
                  <th>{{ 'Status' | t }}</th>
                </tr>
              </thead>
              <tbody>
                @for (c of list.Candidates; track $index) {
                  <tr [class.dim]="c.AlreadyLinked" data-test="kucoin-candidate">
                    <td>
                      <input
                        type="radio"
                        name="kucoin-candidate"
                        [checked]="selected() === c"
                        [disabled]="c.AlreadyLinked"
                        (change)="selected.set(c)"
                      />
                    </td>
                    <td>{{ c.Asset }}</td>
                    <td>{{ c.NetworkId }}</td>
                    <td>
                      <code>{{ c.Address }}</code>
                      <button type="button" (click)="copy(c.Address)">{{ 'Copy address' | t }}</button>
                      @if (c.Memo) {
                        <div class="small">
                          {{ 'Memo' | t }} <code>{{ c.Memo }}</code>
                        </div>
                      }
                    </td>
                    <td>{{ c.AlreadyLinked ? ('Already linked' | t) : '' }}</td>
                  </tr>
                }
              </tbody>
            </table>
          } @else {
            <p class="muted" data-test="kucoin-none">
              {{ 'KuCoin has no deposit address on this chain yet.' | t }}
            </p>
            <div class="row">
              <select data-test="kucoin-coin" [ngModel]="coin()" (ngModelChange)="coin.set($event)">
                @for (c of chainCoins(); track c) {
                  <option [ngValue]="c">{{ c }}</option>
                }
              </select>
              <button
                type="button"
                data-test="kucoin-generate"
                [disabled]="loading() || !coin()"
                (click)="generate()"
              >
                {{ 'Generate on KuCoin' | t }}
              </button>
            </div>
          }
          @if (selected(); as pick) {
            <div class="row">
              <label
                >{{ 'Label' | t }}
                <input type="text" data-test="kucoin-label" maxlength="100" [(ngModel)]="label" />
              </label>
              <label
                >{{ 'Passphrase' | t }}
                <input
                  type="password"
                  autocomplete="off"
                  data-test="kucoin-pass"
                  [(ngModel)]="pass"
                  (keydown.enter)="pass() && register(pick)"
                />
              </label>
              <button
                type="button"
                class="primary"
                data-test="kucoin-register"
                [disabled]="!pass() || store.busy()"
                (click)="register(pick)"
              >
                {{ 'Register' | t }}
              </button>
            </div>
            <p class="muted">
              {{
                'New addresses become usable after the allowlist delay unless the float has never held funds.'
                  | t
              }}
            </p>
          }
        }
      </div>
    }
  `,
})
export class KucoinDestinationComponent {
  protected readonly store = inject(FloatStore);
  private readonly api = inject(FloatApi);
  private readonly notify = inject(NotifyService);
  private readonly i18n = inject(I18nService);
  private readonly router = inject(Router);

  /** The chains offered. */
  readonly chains = input<FloatChain[]>([FloatChain.BTC, FloatChain.ETH]);
  /** Asks the popup to close (before the Settings page opens). */
  readonly closeRequested = output<void>();

  protected readonly chain = signal<FloatChain>(FloatChain.BTC);
  protected readonly coin = signal('BTC');
  protected readonly found = signal<KucoinCandidates | null>(null);
  protected readonly selected = signal<KucoinCandidate | null>(null);
  protected readonly label = signal('');
  protected readonly pass = signal('');
  protected readonly loading = signal(false);
  protected readonly chainCoins = computed(() => coinsOnChain(coinList(this.store.status()), this.chain()));

  protected chainName(chain: FloatChain): string {
    return CHAIN_NAMES[chain];
  }

  protected configure(): void {
    this.closeRequested.emit();
    void this.router.navigate(['/config/settings'], { queryParams: { area: 'Exchanges' } });
  }

  protected changeChain(chain: FloatChain): void {
    this.chain.set(chain);
    this.coin.set(firstCoinOnChain(coinList(this.store.status()), chain));
    void this.load();
  }

  /** Reloads the candidates when they are shown (after an entry was removed). */
  reloadIfShown(): void {
    if (this.found()) void this.load();
  }

  protected async load(): Promise<void> {
    this.found.set(null);
    this.selected.set(null);
    this.loading.set(true);
    try {
      const list = await firstValueFrom(this.api.kucoinCandidates(CHAIN_NAMES[this.chain()]));
      this.found.set(list);
      this.selected.set(firstUnlinked(list.Candidates));
    } catch (error) {
      this.store.showFailure(error);
    } finally {
      this.loading.set(false);
    }
  }

  protected async generate(): Promise<void> {
    const chain = this.chain();
    this.loading.set(true);
    try {
      const made = await firstValueFrom(
        this.api.createKucoinAddress(chain, this.coin(), kucoinNetwork(chain)),
      );
      const list = this.found();
      this.found.set({ AccountUid: list?.AccountUid ?? '', Candidates: [...(list?.Candidates ?? []), made] });
      if (!made.AlreadyLinked) this.selected.set(made);
    } catch (error) {
      this.store.showFailure(error);
    } finally {
      this.loading.set(false);
    }
  }

  protected async register(pick: KucoinCandidate): Promise<void> {
    let address = '';
    const done = await this.store.act(
      async () => {
        const entry = await firstValueFrom(
          this.api.addKucoin({
            Chain: pick.Chain,
            NetworkId: pick.NetworkId,
            Asset: pick.Asset,
            Label: this.label() || `KuCoin ${pick.Asset}`,
            Passphrase: this.pass(),
          }),
        );
        address = entry.Address;
      },
      () => this.pass.set(''),
    );
    if (!done) return;
    this.pass.set('');
    this.label.set('');
    this.notify.showToast(this.i18n.t('KuCoin address {address} linked.', { address }), 'success');
    await this.store.loadLists();
    await this.load();
  }

  protected copy(text: string): void {
    void navigator.clipboard?.writeText(text);
  }
}

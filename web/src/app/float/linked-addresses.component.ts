import { DatePipe } from '@angular/common';
import { ChangeDetectionStrategy, Component, computed, inject, model, viewChild } from '@angular/core';
import { DialogModule } from 'primeng/dialog';
import { firstValueFrom } from 'rxjs';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { FloatApi } from './float-api';
import { activationCountdown, CHAIN_NAMES } from './float-logic';
import { FloatStore } from './float-store';
import { FloatAllowlistEntry, FloatChain } from './float-types';
import { KucoinDestinationComponent } from './kucoin-destination.component';
import { exchangeDetail } from './kucoin-destination-logic';
import { LedgerLinkComponent } from './ledger-link.component';

const NARROW_PX = 768;

/** The allowlist: the float's own addresses, its withdrawal destinations and adding new ones. */
@Component({
  selector: 'app-linked-addresses',
  imports: [DialogModule, TPipe, DatePipe, LedgerLinkComponent, KucoinDestinationComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  styleUrls: ['./float.component.css'],
  template: `
    <p-dialog
      [visible]="open()"
      (visibleChange)="open.set($event)"
      [modal]="true"
      [draggable]="false"
      [dismissableMask]="false"
      [maximizable]="false"
      [style]="{ width: '92vw', maxWidth: '1000px', height: narrow ? '100vh' : '88vh' }"
      [header]="'Linked Addresses' | t"
    >
      @if (open() && store.status(); as status) {
        <div data-test="linked-addresses">
          <h4>{{ 'Float addresses (deposit)' | t }}</h4>
          <p>
            <span class="chain">BTC</span> <code>{{ status.BtcAddress }}</code>
            <button type="button" (click)="copy(status.BtcAddress)">{{ 'Copy address' | t }}</button>
          </p>
          <p>
            <span class="chain">ETH</span> <code>{{ status.EthAddress }}</code>
            <button type="button" (click)="copy(status.EthAddress)">{{ 'Copy address' | t }}</button>
          </p>
          @if (status.TronEnabled) {
            @if (status.TronAddress) {
              <p>
                <span class="chain">TRON</span> <code>{{ status.TronAddress }}</code>
                <button type="button" (click)="copy(status.TronAddress)">{{ 'Copy address' | t }}</button>
              </p>
            } @else {
              <p class="muted">{{ 'Enter your passphrase once to enable Tron.' | t }}</p>
            }
            <p class="muted small">
              {{
                'Send only TRX or USDT (TRC-20) on the Tron network. Other TRC-20 tokens are not shown and cannot be withdrawn.'
                  | t
              }}
            </p>
            <p class="muted small">
              {{ 'Keep some TRX in the float: every USDT transfer and swap burns TRX for energy.' | t }}
            </p>
          }

          <h4>{{ 'Withdrawal destinations' | t }}</h4>
          @if (store.allowlist().length) {
            <table data-test="allowlist">
              <thead>
                <tr>
                  <th>{{ 'Chain' | t }}</th>
                  <th>{{ 'Source' | t }}</th>
                  <th>{{ 'Label' | t }}</th>
                  <th>{{ 'Address' | t }}</th>
                  <th>{{ 'Status' | t }}</th>
                  <th>{{ 'Added' | t }}</th>
                  <th></th>
                </tr>
              </thead>
              <tbody>
                @for (e of store.allowlist(); track e.Id) {
                  <tr>
                    <td>{{ chainName(e.Chain) }}</td>
                    <td data-test="entry-source">
                      <span class="badge">{{ e.Source === 'kucoin' ? 'KuCoin' : 'Ledger' }}</span>
                      @if (detail(e); as more) {
                        <span class="small"> {{ more }}</span>
                      }
                    </td>
                    <td>{{ e.Label }}</td>
                    <td>
                      <code>{{ e.Address }}</code>
                      <button type="button" (click)="copy(e.Address)">{{ 'Copy address' | t }}</button>
                    </td>
                    <td data-test="entry-status">
                      @if (countdown(e); as left) {
                        {{ 'Active in {time}' | t: { time: left } }}
                      } @else {
                        {{ 'Active' | t }}
                      }
                    </td>
                    <td>{{ e.AddedAt | date: 'short' }}</td>
                    <td>
                      <button type="button" [disabled]="store.busy()" (click)="remove(e)">
                        {{ 'Remove' | t }}
                      </button>
                    </td>
                  </tr>
                }
              </tbody>
            </table>
          } @else {
            <p class="muted" data-test="allowlist-empty">
              {{ 'No linked addresses yet. Add a Ledger or KuCoin address below.' | t }}
            </p>
          }

          <h4>{{ 'Add Ledger address' | t }}</h4>
          <app-ledger-link [chains]="chains()" />

          @if (status.KucoinDestinationsEnabled) {
            <h4>{{ 'Add KuCoin address' | t }}</h4>
            <app-kucoin-destination [chains]="kucoinChains()" (closeRequested)="open.set(false)" />
          }
        </div>
      }
    </p-dialog>
  `,
})
export class LinkedAddressesComponent {
  protected readonly store = inject(FloatStore);
  private readonly api = inject(FloatApi);
  private readonly i18n = inject(I18nService);

  /** Whether the popup is shown. */
  readonly open = model(false);

  protected get narrow(): boolean {
    return typeof window !== 'undefined' && window.innerWidth < NARROW_PX;
  }

  protected readonly chains = computed(() => {
    const status = this.store.status();
    const tronReady = !!status?.TronEnabled && !!status?.TronAddress;
    return tronReady ? [FloatChain.BTC, FloatChain.ETH, FloatChain.TRON] : [FloatChain.BTC, FloatChain.ETH];
  });

  protected readonly kucoinChains = computed(() =>
    this.store.status()?.TronEnabled
      ? [FloatChain.BTC, FloatChain.ETH, FloatChain.TRON]
      : [FloatChain.BTC, FloatChain.ETH],
  );
  private readonly kucoin = viewChild(KucoinDestinationComponent);

  protected chainName(chain: FloatChain): string {
    return CHAIN_NAMES[chain];
  }

  protected detail(entry: FloatAllowlistEntry): string {
    return exchangeDetail(entry);
  }

  protected countdown(entry: FloatAllowlistEntry): string | null {
    return activationCountdown(entry.ActiveFrom, this.store.now());
  }

  protected copy(text: string | null): void {
    if (text) void navigator.clipboard?.writeText(text);
  }

  protected async remove(entry: FloatAllowlistEntry): Promise<void> {
    const passphrase = prompt(this.i18n.t('Passphrase to remove {address}', { address: entry.Address }));
    if (!passphrase) return;
    const done = await this.store.act(async () => {
      await firstValueFrom(this.api.removeAllowlist(entry.Id, passphrase));
    });
    if (!done) return;
    await this.store.loadLists();
    if (entry.Source === 'kucoin') this.kucoin()?.reloadIfShown();
  }
}

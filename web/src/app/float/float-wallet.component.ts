import { DecimalPipe } from '@angular/common';
import { ChangeDetectionStrategy, Component, computed, inject, input, output, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { firstValueFrom } from 'rxjs';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { tk } from '../core/i18n/translate';
import { NotifyService } from '../core/notify.service';
import { FloatApi } from './float-api';
import { activeEntries, chainOfCoin, coinList, maskAddress, sliceAmount } from './float-logic';
import { FloatStore } from './float-store';
import { FloatHistoryComponent } from './float-history.component';
import { FloatSwapComponent } from './float-swap.component';

/** The float once it exists: balances and addresses beside withdrawals, history, the mirror and deletion. */
@Component({
  selector: 'app-float-wallet',
  imports: [FormsModule, TPipe, DecimalPipe, FloatSwapComponent, FloatHistoryComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  styleUrls: ['./float.component.css'],
  templateUrl: './float-wallet.component.html',
})
export class FloatWalletComponent {
  protected readonly store = inject(FloatStore);
  private readonly api = inject(FloatApi);
  private readonly notify = inject(NotifyService);
  private readonly i18n = inject(I18nService);

  /** Addresses shown in full rather than masked. */
  readonly showAddresses = input(false);
  /** The float was deleted; the page returns to the wizard. */
  readonly deleted = output<void>();

  protected readonly coins = computed(() => coinList(this.store.status()));
  protected readonly wdAsset = signal('BTC');
  protected readonly wdPct = signal(100);
  protected readonly wdAllowlistId = signal<number | null>(null);
  protected readonly wdPass = signal('');
  protected readonly discardPass = signal('');

  protected readonly balanceOf = computed(() => {
    const b = this.store.status()?.Balances.find((x) => x.Asset === this.wdAsset());
    return b ?? null;
  });
  protected readonly slice = computed(() =>
    sliceAmount(this.balanceOf()?.Amount ?? 0, this.wdPct(), this.wdAsset()),
  );
  protected readonly destinations = computed(() =>
    activeEntries(this.store.allowlist(), chainOfCoin(this.wdAsset()), this.store.now()),
  );
  /** The chosen destination while it is still offered (a removed entry clears the choice). */
  protected readonly chosen = computed(() => {
    const id = this.wdAllowlistId();
    return this.destinations().some((e) => e.Id === id) ? id : null;
  });
  protected readonly balancesSeconds = computed(() =>
    Math.max(0, Math.floor((this.store.now() - this.store.balancesSince()) / 1000)),
  );

  protected mask(address: string | null | undefined): string {
    if (!address) return '—';
    return this.showAddresses() ? address : maskAddress(address);
  }

  protected setAsset(asset: string): void {
    this.wdAsset.set(asset);
    this.wdAllowlistId.set(null);
  }

  protected setPct(value: number): void {
    this.wdPct.set(Math.min(100, Math.max(1, Math.round(Number(value) || 0))));
  }

  protected mirrorState(state: number): string {
    return state === 2 ? tk('Long') : state === 1 || state === 3 ? tk('Swap Pending') : tk('Flat USDC');
  }

  protected async withdraw(): Promise<void> {
    const id = this.chosen();
    if (id === null) return;
    const pass = this.wdPass();
    this.wdPass.set('');
    const done = await this.store.act(async () => {
      await firstValueFrom(
        this.api.withdraw(
          { Asset: this.wdAsset(), Amount: this.wdPct() >= 100 ? null : this.slice(), AllowlistId: id },
          pass,
        ),
      );
    });
    if (!done) return;
    this.notify.showToast(this.i18n.t('Withdrawal sent.'), 'success');
    await this.store.refresh();
  }

  protected async discard(): Promise<void> {
    if (!confirm(this.i18n.t('Delete this float wallet? Only possible while it has never held funds.')))
      return;
    const pass = this.discardPass();
    this.discardPass.set('');
    const done = await this.store.act(async () => {
      await firstValueFrom(this.api.discard(pass));
    });
    if (!done) return;
    this.notify.showToast(this.i18n.t('Float wallet deleted. You can create a new one.'), 'success');
    this.deleted.emit();
    await this.store.refresh();
  }
}

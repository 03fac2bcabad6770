import { DecimalPipe } from '@angular/common';
import { ChangeDetectionStrategy, Component, computed, inject, input, output, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { firstValueFrom } from 'rxjs';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { tk } from '../core/i18n/translate';
import { NotifyService } from '../core/notify.service';
import { FloatApi } from './float-api';
import { maskAddress } from './float-logic';
import { FloatStore } from './float-store';
import { FloatHistoryComponent } from './float-history.component';
import { FloatSwapComponent } from './float-swap.component';
import { FloatWithdrawComponent } from './float-withdraw.component';

/** The float once it exists: balances and addresses beside withdrawals, history, the mirror and deletion. */
@Component({
  selector: 'app-float-wallet',
  imports: [
    FormsModule,
    TPipe,
    DecimalPipe,
    FloatSwapComponent,
    FloatWithdrawComponent,
    FloatHistoryComponent,
  ],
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

  protected readonly discardPass = signal('');

  protected readonly balancesSeconds = computed(() =>
    Math.max(0, Math.floor((this.store.now() - this.store.balancesSince()) / 1000)),
  );

  protected mask(address: string | null | undefined): string {
    if (!address) return '—';
    return this.showAddresses() ? address : maskAddress(address);
  }

  protected mirrorState(state: number): string {
    return state === 2 ? tk('Long') : state === 1 || state === 3 ? tk('Swap Pending') : tk('Flat USDC');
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

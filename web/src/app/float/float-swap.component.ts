import { DecimalPipe } from '@angular/common';
import { ChangeDetectionStrategy, Component, computed, inject, input, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { firstValueFrom } from 'rxjs';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { NotifyService } from '../core/notify.service';
import { FloatApi } from './float-api';
import { coinList, priceOf, sliceAmount, swapTargets } from './float-logic';
import { FloatStore } from './float-store';
import { FloatSwapQuoteComponent } from './float-swap-quote.component';
import { FloatSwapQuote } from './float-types';

interface RowChoice {
  target: string;
  volume: number;
}

/** Guarded swaps between the float's own coins: a quote first, then the swap with the passphrase. */
@Component({
  selector: 'app-float-swap',
  imports: [FormsModule, TPipe, DecimalPipe, FloatSwapQuoteComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  styleUrls: ['./float.component.css'],
  template: `
    <section class="card" data-test="swap">
      <div class="row">
        <h4 class="grow">{{ 'Swap' | t }}</h4>
        <label
          [attr.title]="
            'Maximum slippage in basis points: 100 bps = 1%. The swap is refunded if the price moves further.'
              | t
          "
          >{{ 'Slippage (bps)' | t }}
          <input
            type="number"
            min="1"
            step="10"
            data-test="slippage"
            [ngModel]="slippage()"
            (ngModelChange)="setSlippage($event)"
          />
        </label>
      </div>
      <p class="muted">
        {{
          'Swaps stay in the float: the output arrives at the float address. To send coins to your Ledger, use Withdraw.'
            | t
        }}
      </p>
      @if (rows().length) {
        <table>
          <thead>
            <tr>
              <th>{{ 'Coin' | t }}</th>
              <th>{{ 'Balance' | t }}</th>
              <th>{{ 'Swap to' | t }}</th>
              <th>{{ 'Volume' | t }}</th>
              <th>{{ 'Source amount' | t }}</th>
              <th
                [attr.title]="
                  'Estimated from mid prices or the last quote of the pair; the quote gives the exact amount.'
                    | t
                "
              >
                {{ 'Target amount (est.)' | t }}
              </th>
              <th></th>
            </tr>
          </thead>
          <tbody>
            @for (row of rows(); track row.coin) {
              <tr [attr.data-test]="'swap-row-' + row.coin">
                <td>{{ row.coin }}</td>
                <td>
                  {{ row.amount | number: '1.0-8' }}
                  <span class="muted">{{ row.usd === null ? '—' : '$' + (row.usd | number: '1.2-2') }}</span>
                </td>
                <td>
                  <select
                    data-test="swap-target"
                    [ngModel]="row.target"
                    (ngModelChange)="choose(row.coin, { target: $event })"
                  >
                    @for (t of row.targets; track t) {
                      <option [value]="t">{{ t }}</option>
                    }
                  </select>
                </td>
                <td>
                  <input
                    type="range"
                    min="1"
                    max="100"
                    step="1"
                    [ngModel]="row.volume"
                    (ngModelChange)="choose(row.coin, { volume: +$event })"
                  />
                  {{ row.volume }} %
                </td>
                <td>{{ row.source | number: '1.0-8' }}</td>
                <td>{{ row.estimate === null ? '—' : (row.estimate | number: '1.0-8') }}</td>
                <td>
                  <button
                    type="button"
                    data-test="swap-quote"
                    [disabled]="!row.target || !(row.source > 0) || store.busy()"
                    (click)="getQuote(row.coin)"
                  >
                    {{ 'Quote' | t }}
                  </button>
                </td>
              </tr>
            }
          </tbody>
        </table>
      } @else {
        <p class="muted" data-test="swap-empty">{{ 'No float coin has a balance to swap.' | t }}</p>
      }
      @if (quote(); as q) {
        <app-float-swap-quote
          [quote]="q"
          [showAddresses]="showAddresses()"
          [busy]="store.busy()"
          (swap)="swap($event)"
        />
      }
    </section>
  `,
})
export class FloatSwapComponent {
  protected readonly store = inject(FloatStore);
  private readonly api = inject(FloatApi);
  private readonly notify = inject(NotifyService);
  private readonly i18n = inject(I18nService);

  protected readonly slippage = signal(400);
  protected readonly choices = signal<Record<string, RowChoice>>({});
  protected readonly active = signal<string | null>(null);
  protected readonly quote = signal<FloatSwapQuote | null>(null);
  /** Addresses shown in full rather than masked. */
  readonly showAddresses = input(false);
  /** Rates (output per input) of the pairs quoted during this visit. */
  private readonly rates = signal<Record<string, number>>({});

  protected readonly rows = computed(() => {
    const status = this.store.status();
    const coins = coinList(status);
    const balances = status?.Balances ?? [];
    return balances
      .filter((b) => coins.includes(b.Asset) && b.Amount > 0)
      .map((b) => {
        const targets = swapTargets(b.Asset, coins);
        const chosen = this.choices()[b.Asset];
        const target = chosen && targets.includes(chosen.target) ? chosen.target : (targets[0] ?? '');
        const volume = chosen?.volume ?? 100;
        const source = sliceAmount(b.Amount, volume, b.Asset);
        const rate = this.rates()[`${b.Asset}>${target}`];
        const from = priceOf(b.Asset, balances);
        const to = priceOf(target, balances);
        const estimate =
          source === 0
            ? 0
            : rate !== undefined
              ? source * rate
              : from !== null && to !== null
                ? (source * from) / to
                : null;
        return { coin: b.Asset, amount: b.Amount, usd: b.Usd, targets, target, volume, source, estimate };
      });
  });

  protected setSlippage(value: number): void {
    this.slippage.set(Math.max(1, Math.round(Number(value) || 1)));
    this.quote.set(null);
  }

  protected choose(coin: string, change: Partial<RowChoice>): void {
    const row = this.rows().find((r) => r.coin === coin);
    if (!row) return;
    this.choices.update((all) => ({ ...all, [coin]: { target: row.target, volume: row.volume, ...change } }));
    if (this.active() === coin) this.quote.set(null);
  }

  private request(coin: string) {
    const row = this.rows().find((r) => r.coin === coin);
    return row
      ? {
          From: coin,
          To: row.target,
          Amount: row.source,
          DestinationAllowlistId: null,
          SlippageBps: this.slippage(),
        }
      : null;
  }

  protected async getQuote(coin: string): Promise<void> {
    const request = this.request(coin);
    if (!request) return;
    this.active.set(coin);
    this.quote.set(null);
    await this.store.act(async () => {
      const answer = await firstValueFrom(this.api.quote(request));
      const amountIn = Number(answer.AmountIn);
      const out = Number(answer.ExpectedOut);
      if (amountIn > 0 && out > 0)
        this.rates.update((all) => ({ ...all, [`${answer.From}>${answer.To}`]: out / amountIn }));
      this.quote.set(answer);
    });
  }

  protected async swap(pass: string): Promise<void> {
    const coin = this.active();
    const request = coin ? this.request(coin) : null;
    if (!request) return;
    const done = await this.store.act(async () => {
      await firstValueFrom(this.api.swap({ ...request, Passphrase: pass }));
    });
    if (!done) return;
    this.quote.set(null);
    this.active.set(null);
    this.notify.showToast(this.i18n.t('Swap broadcast. It is tracked below.'), 'success');
    await this.store.refresh();
  }
}

import { DecimalPipe } from '@angular/common';
import { ChangeDetectionStrategy, Component, computed, inject, input, signal } from '@angular/core';
import { takeUntilDestroyed, toObservable } from '@angular/core/rxjs-interop';
import { FormsModule } from '@angular/forms';
import { catchError, debounceTime, distinctUntilChanged, firstValueFrom, of, switchMap, tap } from 'rxjs';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { NotifyService } from '../core/notify.service';
import { FloatApi } from './float-api';
import { activeEntries, chainOfCoin, coinList, maskAddress, sliceAmount } from './float-logic';
import { FloatStore } from './float-store';
import { FloatWithdrawEstimate } from './float-types';
import { ESTIMATE_DEBOUNCE_MS, activates, estimateRequest, withdrawRequest } from './float-withdraw-logic';

/** Withdraw to Ledger: a coin, a share of its balance, an active allowlist destination, the passphrase; Tron's burn estimated first. */
@Component({
  selector: 'app-float-withdraw',
  imports: [FormsModule, TPipe, DecimalPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  styleUrls: ['./float.component.css'],
  template: `
    <section class="card" data-test="withdraw">
      <h4>{{ 'Withdraw to Ledger' | t }}</h4>
      <div class="row">
        <select data-test="wd-asset" [ngModel]="wdAsset()" (ngModelChange)="setAsset($event)">
          @for (coin of coins(); track coin) {
            <option [value]="coin">{{ coin }}</option>
          }
        </select>
        <input
          type="range"
          min="1"
          max="100"
          step="1"
          data-test="wd-pct"
          [disabled]="!(balanceOf()?.Amount ?? 0)"
          [ngModel]="wdPct()"
          (ngModelChange)="setPct($event)"
        />
        <span>{{ wdPct() }} %</span>
        <span class="muted" data-test="wd-slice">
          @if (balanceOf()?.Amount) {
            {{ slice() | number: '1.0-8' }} {{ wdAsset() }} ·
            @if (sliceUsd() !== null) {
              \${{ sliceUsd() | number: '1.2-2' }}
            } @else {
              —
            }
            @if (wdPct() >= 100) {
              ({{ 'All' | t }})
            }
          } @else {
            —
          }
        </span>
      </div>
      <div class="row">
        <select data-test="wd-destination" [ngModel]="chosen()" (ngModelChange)="wdAllowlistId.set($event)">
          <option [ngValue]="null">{{ 'Destination' | t }}</option>
          @for (e of destinations(); track e.Id) {
            <option [ngValue]="e.Id">
              [{{ e.Source === 'kucoin' ? 'KuCoin' : 'Ledger' }}] {{ e.Label }} · {{ mask(e.Address) }}
            </option>
          }
        </select>
        <label
          >{{ 'Passphrase' | t
          }}<input type="password" autocomplete="off" data-test="wd-pass" [(ngModel)]="wdPass"
        /></label>
        <button
          type="button"
          class="primary"
          data-test="withdraw-button"
          [disabled]="chosen() === null || !wdPass() || store.busy()"
          (click)="withdraw()"
        >
          {{ 'Withdraw' | t }}
        </button>
      </div>
      @if (estimating()) {
        <p class="muted" data-test="wd-estimating">{{ 'Estimating the TRX burn…' | t }}</p>
      } @else if (estimate(); as e) {
        <div data-test="wd-estimate">
          <p>
            {{
              'Network fee: about {fee} TRX burned ({energy} energy).'
                | t: { fee: (e.FeeTrx | number: '1.0-6'), energy: (e.Energy | number: '1.0-0') }
            }}
          </p>
          @if (activates(e)) {
            <p>
              {{
                'The destination is a new Tron account: activating it burns {activation} TRX more.'
                  | t: { activation: (e.ActivationTrx | number: '1.0-6') }
              }}
            </p>
          }
          @for (w of e.Warnings; track $index) {
            <div class="warning-box">{{ w | t }}</div>
          }
        </div>
      }
    </section>
  `,
})
export class FloatWithdrawComponent {
  protected readonly store = inject(FloatStore);
  private readonly api = inject(FloatApi);
  private readonly notify = inject(NotifyService);
  private readonly i18n = inject(I18nService);

  /** Addresses shown in full rather than masked. */
  readonly showAddresses = input(false);

  protected readonly coins = computed(() => coinList(this.store.status()));
  protected readonly wdAsset = signal('BTC');
  protected readonly wdPct = signal(100);
  protected readonly wdAllowlistId = signal<number | null>(null);
  protected readonly wdPass = signal('');
  protected readonly estimate = signal<FloatWithdrawEstimate | null>(null);
  protected readonly estimating = signal(false);
  protected readonly activates = activates;

  protected readonly balanceOf = computed(() => {
    const b = this.store.status()?.Balances.find((x) => x.Asset === this.wdAsset());
    return b ?? null;
  });
  protected readonly slice = computed(() =>
    sliceAmount(this.balanceOf()?.Amount ?? 0, this.wdPct(), this.wdAsset()),
  );
  protected readonly sliceUsd = computed(() => {
    const b = this.balanceOf();
    return b && b.Usd !== null && b.Amount > 0 ? (b.Usd * this.slice()) / b.Amount : null;
  });
  protected readonly destinations = computed(() =>
    activeEntries(this.store.allowlist(), chainOfCoin(this.wdAsset()), this.store.now()),
  );
  /** The chosen destination while it is still offered (a removed entry clears the choice). */
  protected readonly chosen = computed(() => {
    const id = this.wdAllowlistId();
    return this.destinations().some((e) => e.Id === id) ? id : null;
  });
  private readonly estimateInput = computed(
    () => estimateRequest(this.wdAsset(), this.wdPct(), this.slice(), this.chosen()),
    { equal: (a, b) => JSON.stringify(a) === JSON.stringify(b) },
  );

  constructor() {
    // Each change clears the estimate; the engine is asked once the choice has rested, and a
    // newer choice drops the answer to an older one.
    toObservable(this.estimateInput)
      .pipe(
        distinctUntilChanged((a, b) => JSON.stringify(a) === JSON.stringify(b)),
        tap(() => {
          this.estimate.set(null);
          this.estimating.set(false);
        }),
        debounceTime(ESTIMATE_DEBOUNCE_MS),
        switchMap((request) => {
          if (!request) return of(null);
          this.estimating.set(true);
          return this.api.estimateWithdraw(request).pipe(
            catchError((error: unknown) => {
              this.store.showFailure(error);
              return of(null);
            }),
          );
        }),
        takeUntilDestroyed(),
      )
      .subscribe((estimate) => {
        this.estimating.set(false);
        this.estimate.set(estimate);
      });
  }

  protected mask(address: string): string {
    return this.showAddresses() ? address : maskAddress(address);
  }

  protected setAsset(asset: string): void {
    this.wdAsset.set(asset);
    this.wdAllowlistId.set(null);
  }

  protected setPct(value: number): void {
    this.wdPct.set(Math.min(100, Math.max(1, Math.round(Number(value) || 0))));
  }

  protected async withdraw(): Promise<void> {
    const id = this.chosen();
    if (id === null) return;
    const pass = this.wdPass();
    this.wdPass.set('');
    const done = await this.store.act(async () => {
      await firstValueFrom(
        this.api.withdraw(withdrawRequest(this.wdAsset(), this.wdPct(), this.slice(), id), pass),
      );
    });
    if (!done) return;
    this.notify.showToast(this.i18n.t('Withdrawal sent.'), 'success');
    await this.store.refresh();
  }
}

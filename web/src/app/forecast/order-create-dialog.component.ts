import { DecimalPipe } from '@angular/common';
import {
  ChangeDetectionStrategy,
  Component,
  computed,
  effect,
  inject,
  input,
  output,
  signal,
  untracked,
} from '@angular/core';
import { FormsModule } from '@angular/forms';
import { errorMessage } from '../core/api-error';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { NotifyService } from '../core/notify.service';
import { ForecastExchangeService } from './exchange-api';
import type { Market } from './exchange-rows';
import {
  OrderForm,
  initialForm,
  orderEstimate,
  orderNotes,
  orderProblem,
  placeOrderBody,
  volumeAsset,
} from './order-plan';
import { OrderSetup, exchangeOfflineReason } from './order-setup';

/** The sidebar dialog that places a new exchange order, blank or from a recommendation. */
@Component({
  selector: 'app-order-create-dialog',
  imports: [FormsModule, DecimalPipe, TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: { '(document:keydown.escape)': 'escape()' },
  templateUrl: './order-create-dialog.component.html',
  styleUrl: './order-dialog.css',
})
export class OrderCreateDialogComponent {
  private readonly api = inject(ForecastExchangeService);
  private readonly i18n = inject(I18nService);
  private readonly notify = inject(NotifyService);

  /** Where the order starts: the plan, the asset's exchange symbols and instruments. */
  readonly setup = input.required<OrderSetup>();
  /** The chart's last price, for market orders and the estimate. */
  readonly lastPrice = input<number | null>(null);
  readonly digits = input(2);
  /** The order was placed on that market. */
  readonly placed = output<Market>();
  readonly closed = output<void>();

  protected readonly form = signal<OrderForm | null>(null);
  protected readonly busy = signal(false);
  protected readonly failure = signal('');
  /** Why orders cannot be sent now (no exchange configured…); empty when they can. */
  protected readonly offline = signal('');

  protected readonly symbols = computed(() => {
    const f = this.form();
    const s = this.setup();
    return f?.market === 'futures' ? s.futuresSymbols : s.spotSymbols;
  });
  protected readonly problem = computed(() => {
    const f = this.form();
    return f ? orderProblem(f) : null;
  });
  private readonly contract = computed(() => {
    const f = this.form();
    const sym = f?.symbol.trim().toUpperCase();
    return f?.market === 'futures'
      ? (this.setup().futures.find((c) => c.Symbol.toUpperCase() === sym) ?? null)
      : null;
  });
  private readonly spotInstrument = computed(() => {
    const f = this.form();
    const sym = f?.symbol.trim().toUpperCase();
    return f?.market === 'spot'
      ? (this.setup().spot.find((c) => c.Symbol.toUpperCase() === sym) ?? null)
      : null;
  });
  protected readonly notes = computed(() => {
    const f = this.form();
    return f ? orderNotes(f, this.contract() !== null) : [];
  });
  protected readonly estimate = computed(() => {
    const f = this.form();
    return f ? orderEstimate(f, this.lastPrice(), this.spotInstrument(), this.contract()) : null;
  });
  protected readonly asset = computed(() => volumeAsset(this.form()?.symbol ?? ''));
  protected readonly riskShare = computed(() => {
    const rr = this.estimate()?.rr ?? null;
    return rr === null ? 0 : 100 / (1 + rr);
  });

  constructor() {
    // A new plan (another recommendation) starts the fields again.
    effect(() => {
      const s = this.setup();
      untracked(() => {
        this.form.set(initialForm(s.plan, s.spotSymbols, s.futuresSymbols));
        this.failure.set('');
      });
    });
    void exchangeOfflineReason(this.api, (k, p) => this.i18n.t(k, p)).then((reason) =>
      this.offline.set(reason),
    );
  }

  protected set<K extends keyof OrderForm>(key: K, value: OrderForm[K]): void {
    const f = this.form();
    if (!f) return;
    const next = { ...f, [key]: value };
    if (key === 'market') {
      const s = this.setup();
      next.symbol = (value === 'futures' ? s.futuresSymbols : s.spotSymbols)[0] ?? '';
    }
    this.form.set(next);
  }

  protected escape(): void {
    if (!this.busy()) this.closed.emit();
  }

  protected async submit(): Promise<void> {
    const f = this.form();
    if (!f || this.busy() || this.problem() || this.offline()) return;
    this.busy.set(true);
    this.failure.set('');
    try {
      const reply = await this.api.placeOrder(placeOrderBody(f));
      if (!reply.Success) {
        this.failure.set(reply.Message || this.i18n.t('Place order failed'));
        return;
      }
      this.notify.showToast(
        this.i18n.t('Order placed: {message}', { message: reply.Message }),
        'success',
        4000,
      );
      this.placed.emit(f.market);
    } catch (e) {
      this.failure.set(`${this.i18n.t('Place order failed')}: ${errorMessage(e)}`);
    } finally {
      this.busy.set(false);
    }
  }
}

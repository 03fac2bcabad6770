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
import { tk } from '../core/i18n/translate';
import { NotifyService } from '../core/notify.service';
import { ExchangeRow, ForecastExchangeService } from './exchange-api';
import { Market, isBuyRow, isPositionRow, isStopType, orderTypeLabel, rowNumber } from './exchange-rows';
import { exchangeOfflineReason } from './order-setup';
import { reduceParams, spotCloseParams } from './order-actions';

/** An order action's texts: the success notice and the failure's lead. */
interface ActionTexts {
  done: string;
  failed: string;
}

/** The sidebar dialog behind a line's "✎": move or cancel a working order, reduce or close a position. */
@Component({
  selector: 'app-order-edit-dialog',
  imports: [FormsModule, DecimalPipe, TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: { '(document:keydown.escape)': 'escape()' },
  templateUrl: './order-edit-dialog.component.html',
  styleUrl: './order-dialog.css',
})
export class OrderEditDialogComponent {
  private readonly api = inject(ForecastExchangeService);
  private readonly i18n = inject(I18nService);
  private readonly notify = inject(NotifyService);

  readonly market = input.required<Market>();
  readonly row = input.required<ExchangeRow>();
  readonly lastPrice = input<number | null>(null);
  readonly digits = input(2);
  /** An action went through: the shown markets poll again. */
  readonly done = output<void>();
  readonly closed = output<void>();

  protected readonly busy = signal(false);
  protected readonly failure = signal('');
  protected readonly offline = signal('');
  protected readonly newPrice = signal<number | null>(null);
  /** The action that waits for its second click ("Confirm cancel", "Confirm close"). */
  protected readonly confirming = signal<'cancel' | 'close' | null>(null);

  protected readonly isPosition = computed(() => isPositionRow(this.row()));
  protected readonly isBuy = computed(() => isBuyRow(this.row()));
  protected readonly isStop = computed(() => isStopType(this.row().OrderType));
  protected readonly label = computed(() => orderTypeLabel(this.row().OrderType));
  protected readonly open = computed(() => rowNumber(this.row().Openprice));
  protected readonly profit = computed(() => rowNumber(this.row().Profit));
  protected readonly limitPreview = computed(() => {
    const limit = rowNumber(this.row().StopLimitPrice);
    const price = this.newPrice();
    if (!/_STOP_LIMIT$/i.test(this.row().OrderType ?? '') || limit <= 0 || price === null) return null;
    return limit + (price - this.open());
  });
  protected readonly canMove = computed(() => {
    const price = this.newPrice();
    return !!this.row().Comment && price !== null && price > 0 && price !== this.open();
  });

  constructor() {
    effect(() => {
      const open = rowNumber(this.row().Openprice);
      untracked(() => {
        this.newPrice.set(open > 0 ? open : null);
        this.failure.set('');
        this.confirming.set(null);
      });
    });
    void exchangeOfflineReason(this.api, (k, p) => this.i18n.t(k, p)).then((reason) =>
      this.offline.set(reason),
    );
  }

  protected escape(): void {
    if (!this.busy()) this.closed.emit();
  }

  protected move(): Promise<void> {
    if (!this.canMove()) return Promise.resolve();
    return this.run(
      'ModifyOrderPrice',
      { orderId: this.row().Comment!, newPrice: String(this.newPrice()) },
      { done: tk('Order moved: {message}'), failed: tk('Move order failed') },
    );
  }

  protected cancel(): Promise<void> {
    if (this.confirming() !== 'cancel') {
      this.confirming.set('cancel');
      return Promise.resolve();
    }
    const orderId = this.row().Comment;
    if (!orderId) {
      this.notify.showToast(this.i18n.t('Order ID is missing'), 'error', 3000);
      return Promise.resolve();
    }
    return this.run(
      'CloseLimitOrder',
      { orderId },
      { done: tk('Order cancelled: {message}'), failed: tk('Close order failed') },
    );
  }

  protected reduce(parts: 2 | 3): Promise<void> {
    if (!this.row().Symbol) return this.invalid();
    return this.run('ReducePosition', reduceParams(this.row(), parts), {
      done: tk('Position reduced: {message}'),
      failed: tk('Reduce position failed'),
    });
  }

  protected close(): Promise<void> {
    if (this.confirming() !== 'close') {
      this.confirming.set('close');
      return Promise.resolve();
    }
    if (!this.row().Symbol) return this.invalid();
    const texts = { done: tk('Position closed: {message}'), failed: tk('Close position failed') };
    return this.market() === 'spot'
      ? this.run('ReduceSpotPosition', spotCloseParams(this.row()), texts)
      : this.run('ReducePosition', reduceParams(this.row(), 1), texts);
  }

  private invalid(): Promise<void> {
    this.notify.showToast(this.i18n.t('Invalid position data'), 'error', 3000);
    return Promise.resolve();
  }

  private async run(action: string, params: Record<string, string>, texts: ActionTexts): Promise<void> {
    if (this.busy()) return;
    this.busy.set(true);
    this.failure.set('');
    try {
      const reply = await this.api.action(action, params);
      if (!reply.Success) {
        this.failure.set(reply.Message || this.i18n.t(texts.failed));
        return;
      }
      this.notify.showToast(this.i18n.t(texts.done, { message: reply.Message }), 'success', 3000);
      this.done.emit();
    } catch (e) {
      this.failure.set(`${this.i18n.t(texts.failed)}: ${errorMessage(e)}`);
    } finally {
      this.busy.set(false);
      this.confirming.set(null);
    }
  }
}

import { ChangeDetectionStrategy, Component, computed, inject, OnInit, signal } from '@angular/core';
import { ActivatedRoute, RouterLink } from '@angular/router';
import { firstValueFrom, interval } from 'rxjs';
import { codeOf } from '../core/api-error';
import { engineSentence } from '../core/i18n/engine-messages';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { tk } from '../core/i18n/translate';
import { PageBase } from '../core/page-base';
import { BrainService } from '../trading/brain-api';
import {
  BalanceHolding,
  BalanceStatistics,
  ByProvider,
  CryptoService,
  ExchangeRow,
  OrderReply,
} from './crypto-api';
import {
  ActionPlan,
  balanceLines,
  closePlan,
  CryptoMode,
  cryptoSignalText,
  forecastQuery,
  hasCloseAction,
  hasReduceActions,
  holdingsForMode,
  isOnline,
  modeFromPath,
  OFFLINE_TEXT,
  ORDER_TYPE_LABELS,
  reducePlan,
  rowsForMode,
} from './crypto-logic';

/** How often the rows follow the exchange while the page is open. */
const REFRESH_MS = 30_000;
const SETTINGS_CODES: readonly string[] = ['exchange.not_configured', 'exchange.no_address'];

const TITLES: Readonly<Record<CryptoMode, string>> = {
  all: tk('Exchanges'),
  spot: tk('Spot'),
  futures: tk('Futures'),
};

/** The exchange accounts' positions, holdings and working orders, with their row actions. */
@Component({
  selector: 'app-crypto-exchange',
  imports: [RouterLink, TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './crypto-exchange.component.html',
  styleUrl: './crypto-exchange.component.css',
})
export class CryptoExchangeComponent extends PageBase implements OnInit {
  private readonly crypto = inject(CryptoService);
  private readonly brain = inject(BrainService);
  private readonly i18n = inject(I18nService);
  private readonly route = inject(ActivatedRoute);

  protected readonly offlineText = OFFLINE_TEXT;
  protected readonly mode = signal<CryptoMode>('all');
  protected readonly title = computed(() => TITLES[this.mode()]);
  protected readonly checked = signal(false);
  protected readonly online = signal(false);
  protected readonly offlineReason = signal('');
  protected readonly needsSettings = signal(false);
  protected readonly loading = signal(false);
  protected readonly busyKey = signal<string | null>(null);
  private readonly positions = signal<ByProvider<ExchangeRow[]>>({});
  private readonly balances = signal<ByProvider<BalanceStatistics>>({});

  protected readonly rows = computed(() => rowsForMode(this.positions(), this.mode()));
  protected readonly lines = computed(() => balanceLines(this.balances()));
  protected readonly holdings = computed(() =>
    Object.entries(this.balances()).flatMap(([provider, s]) =>
      holdingsForMode(s.Deals ?? [], this.mode()).map((h): BalanceHolding & { provider: string } => ({
        ...h,
        provider,
      })),
    ),
  );

  ngOnInit(): void {
    this.mode.set(modeFromPath(this.route.snapshot.routeConfig?.path ?? ''));
    this.subscriptions.add(
      this.crypto.exchangeHealth$.subscribe({
        next: (health) => {
          this.checked.set(true);
          const up = isOnline(health);
          this.online.set(up);
          const { code, params } = codeOf(health);
          this.needsSettings.set(!up && !!code && SETTINGS_CODES.includes(code));
          this.offlineReason.set(
            up
              ? ''
              : ((code && engineSentence(code, params, (k, p) => this.i18n.t(k, p))) ?? health.error ?? ''),
          );
          if (up) void this.reload();
        },
        error: (error) => {
          this.checked.set(true);
          this.needsSettings.set(false);
          this.online.set(false);
          this.offlineReason.set(this.extractErrorMessage(error));
        },
      }),
    );
    this.subscriptions.add(
      interval(REFRESH_MS).subscribe(() => {
        if (this.online() && this.busyKey() === null && !this.loading()) void this.reload();
      }),
    );
  }

  protected async reload(): Promise<void> {
    const mode = this.mode();
    this.loading.set(true);
    try {
      const [positions, balances] = await Promise.all([
        firstValueFrom(this.crypto.loadPositions(mode === 'all' ? undefined : mode)),
        firstValueFrom(this.crypto.loadBalances()),
      ]);
      this.positions.set(positions ?? {});
      this.balances.set(balances ?? {});
    } catch (error) {
      this.notify.showError(error, this.i18n.t('Loading the exchange accounts failed'));
    } finally {
      this.loading.set(false);
    }
  }

  protected orderTypeLabel(type: string | undefined): string {
    const label = ORDER_TYPE_LABELS[(type ?? '').toUpperCase()];
    return label ? this.i18n.t(label) : (type ?? '');
  }

  protected marketLabel(row: ExchangeRow): string {
    if (row.Kind === 'spot') return tk('Spot');
    if (row.Kind === 'futures') return tk('Futures');
    return '';
  }

  protected forecastParams(row: ExchangeRow): Record<string, string> {
    return forecastQuery(row.Symbol ?? '', this.mode());
  }

  protected canReduce(row: ExchangeRow): boolean {
    return hasReduceActions(row, this.mode());
  }

  protected canClose(row: ExchangeRow): boolean {
    return hasCloseAction(row);
  }

  protected rowKey(row: ExchangeRow): string {
    return `${row.Provider}|${row.Kind}|${row.Symbol}|${row.Comment}|${row.OrderType}`;
  }

  protected reduce(row: ExchangeRow, parts: number): void {
    void this.run(row, reducePlan(row, parts, this.mode()));
  }

  protected close(row: ExchangeRow): void {
    void this.run(row, closePlan(row));
  }

  protected async checkSignal(row: ExchangeRow): Promise<void> {
    const symbol = row.Symbol ?? '';
    this.logNotifyInfo(this.i18n.t('Checking signal for {symbol}...', { symbol }), 2000);
    const failed = (message: string): void =>
      this.notify.showToast(`${symbol}: ${this.i18n.t('Error: {message}', { message })}`, 'error', 5000);
    try {
      const reply = await firstValueFrom(this.brain.checkSignal(cryptoSignalText(row, new Date())));
      if (reply?.IsError) failed(reply.Result);
      else this.notify.showToast(`${symbol}: ${reply?.Result ?? ''}`, 'success', 5000);
    } catch (error) {
      failed(this.extractErrorMessage(error));
    }
  }

  private async run(row: ExchangeRow, plan: ActionPlan): Promise<void> {
    if ('error' in plan) {
      this.notify.showToast(this.i18n.t(plan.error, plan.params), 'error');
      return;
    }
    this.busyKey.set(this.rowKey(row));
    try {
      const reply: OrderReply = await firstValueFrom(
        plan.call === 'close'
          ? this.crypto.closeLimitOrder(plan.orderId)
          : plan.call === 'reduceSpot'
            ? this.crypto.reduceSpotPosition(plan.params)
            : this.crypto.reducePosition(plan.params),
      );
      if (reply?.Success) {
        const text =
          plan.call === 'close' ? tk('Order cancelled: {message}') : tk('Position reduced: {message}');
        this.notify.showToast(this.i18n.t(text, { message: reply.Message }), 'success');
        await this.reload();
      } else {
        this.notify.showToast(
          this.i18n.t(tk('Failed: {message}'), { message: reply?.Message ?? '' }),
          'error',
        );
      }
    } catch (error) {
      this.notify.showError(error, this.i18n.t('Failed'));
    } finally {
      this.busyKey.set(null);
    }
  }
}

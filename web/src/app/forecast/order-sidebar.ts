import { inject, signal } from '@angular/core';
import { I18nService } from '../core/i18n/i18n.service';
import { NotifyService } from '../core/notify.service';
import type { RecommendedOrder } from './forecast-api';
import { ExchangeRow, ForecastExchangeService } from './exchange-api';
import type { Market } from './exchange-rows';
import { MetaIndexCache } from './metasymbol-cache';
import type { OrderPlan } from './order-plan';
import { OrderSetup, prepareOrder } from './order-setup';

export type SidebarView =
  { kind: 'create'; setup: OrderSetup } | { kind: 'edit'; market: Market; row: ExchangeRow };

/** A recommendation as the create dialog's plan, on the chart's symbol. */
export function planOf(symbol: string, r: RecommendedOrder): OrderPlan {
  const volume = Number(r.Volume);
  return {
    symbol,
    orderType: r.OrderType ?? '',
    direction: r.Direction ?? '',
    entry: r.Entry,
    sl: r.SL,
    tp: r.TP,
    volume: Number.isFinite(volume) ? volume : null,
    strategy: r.Strategy ?? '',
    reason: r.Reason ?? '',
  };
}

/**
 * The order sidebar beside the chart: one dialog at a time. Made in the screen's injection context;
 * `opened` lets the screen close its analysis panel.
 */
export class OrderSidebar {
  private readonly api = inject(ForecastExchangeService);
  private readonly i18n = inject(I18nService);
  private readonly notify = inject(NotifyService);
  readonly view = signal<SidebarView | null>(null);

  constructor(
    private readonly symbol: () => string,
    private readonly metaIndex: MetaIndexCache,
    private readonly opened: () => void,
  ) {}

  /** Looks up the asset's exchange symbols, then opens the create dialog (unless the chart moved on). */
  async create(plan: OrderPlan, fromRecommendation: boolean): Promise<void> {
    const symbol = this.symbol();
    const index = await this.metaIndex.get();
    if (!index) {
      this.notify.showToast(
        this.i18n.t('Failed to load metasymbols: {error}', { error: this.metaIndex.lastError }),
        'error',
      );
      return;
    }
    const setup = await prepareOrder(this.api, index, plan, fromRecommendation);
    if (symbol !== this.symbol()) return;
    this.show({ kind: 'create', setup });
  }

  edit(market: Market, row: ExchangeRow): void {
    this.show({ kind: 'edit', market, row });
  }

  close(): void {
    this.view.set(null);
  }

  /** Closes a create dialog that came from a recommendation (the recommendations were switched off). */
  closeRecommendation(): void {
    const v = this.view();
    if (v?.kind === 'create' && v.setup.fromRecommendation) this.close();
  }

  private show(view: SidebarView): void {
    this.view.set(view);
    this.opened();
  }
}

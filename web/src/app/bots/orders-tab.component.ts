import { DatePipe, DecimalPipe } from '@angular/common';
import { ChangeDetectionStrategy, Component, computed, inject, input, output, signal } from '@angular/core';
import { Router } from '@angular/router';
import { firstValueFrom } from 'rxjs';
import { ButtonModule } from 'primeng/button';
import { TableModule } from 'primeng/table';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { NotifyService } from '../core/notify.service';
import { AlertLinesService, Bot, BotOrder, BotsService } from './bots-api';
import { BotsDesk } from './bots-desk';
import { edgeValue, isShort, shortReason } from './bots-logic';
import {
  DEFAULT_SORTS,
  OrderSort,
  OrderSortField,
  alertNotice,
  alertRequests,
  clickSort,
  confluenceLabels,
  edgeBarWidth,
  forecastQuery,
  largestEdge,
  removeNotice,
  sortOrders,
  strategyText,
} from './order-figures';

export const ORDERS_PAGE_SIZE = 20;
const EXTRACT_RELOAD_MS = 1500;

interface OrderRow {
  order: BotOrder;
  short: boolean;
  hasEdge: boolean;
  barWidth: number;
  confluence: string[];
  reason: string;
  strategy: string;
}

/** The recommended orders: ranked, compared, turned into alert lines or removed. */
@Component({
  selector: 'app-orders-tab',
  imports: [DatePipe, DecimalPipe, ButtonModule, TableModule, TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './orders-tab.component.html',
  styleUrls: ['./orders-tab.component.css'],
})
export class OrdersTabComponent {
  private readonly api = inject(BotsService);
  private readonly alerts = inject(AlertLinesService);
  private readonly texts = inject(I18nService);
  private readonly notify = inject(NotifyService);
  private readonly router = inject(Router);
  private readonly desk = inject(BotsDesk);

  /** Every recommended order the engine holds. */
  readonly orders = input.required<BotOrder[]>();
  /** The bots, for the forecast link's timeframe. */
  readonly bots = input<Bot[]>([]);
  /** Asks the page to read the orders again. */
  readonly reload = output<void>();

  protected readonly pageSize = ORDERS_PAGE_SIZE;
  protected readonly sorts = signal<OrderSort[]>([...DEFAULT_SORTS]);
  protected readonly selection = signal<OrderRow[]>([]);
  protected readonly busy = signal(false);

  protected readonly rows = computed<OrderRow[]>(() => {
    const orders = this.orders();
    // The grid's bars run from the centre, on a scale of at least one unit of edge.
    const scale = Math.max(1, largestEdge(orders));
    return sortOrders(orders, this.sorts()).map((order) => ({
      order,
      short: isShort(order),
      hasEdge: edgeValue(order.Edge) !== null,
      barWidth: edgeBarWidth(order, scale, 50),
      confluence: confluenceLabels(order, orders),
      reason: shortReason(order.Reason),
      strategy: strategyText(order.Strategy),
    }));
  });

  /** The selected orders still in the list (a reload may have dropped some). */
  private readonly picked = computed(() => {
    const ids = new Set(this.selection().map((r) => r.order.Id));
    return this.rows()
      .filter((r) => ids.has(r.order.Id))
      .map((r) => r.order);
  });

  protected sortBy(field: OrderSortField): void {
    this.sorts.update((s) => clickSort(s, field));
  }

  /** ▲ or ▼ when the column is the first sort. */
  protected sortMark(field: OrderSortField): string {
    const first = this.sorts()[0];
    return first?.field === field ? (first.order === 1 ? '▲' : '▼') : '';
  }

  protected sortState(field: OrderSortField): string {
    const first = this.sorts()[0];
    return first?.field !== field ? 'none' : first.order === 1 ? 'ascending' : 'descending';
  }

  protected setSelection(rows: OrderRow[] | null): void {
    this.selection.set(rows ?? []);
  }

  protected confluenceText(row: OrderRow): string {
    return row.confluence.length
      ? row.confluence.map((l) => this.texts.t(l)).join(', ')
      : this.texts.t('solo');
  }

  protected openForecast(symbol: string): void {
    void this.router.navigate(['/forecast'], { queryParams: forecastQuery(symbol, this.bots()) });
  }

  protected async extract(): Promise<void> {
    try {
      await firstValueFrom(this.api.extractOrders());
      this.notify.showToast(this.texts.t('Extract Orders job started — refreshing list'), 'info');
      this.desk.later(() => this.reload.emit(), EXTRACT_RELOAD_MS);
    } catch (error) {
      this.notify.showError(error);
    }
  }

  protected async addAlerts(): Promise<void> {
    const picked = this.picked();
    if (!picked.length) {
      this.notify.showToast(this.texts.t('Select orders first'), 'warning', 2500);
      return;
    }
    const lines = alertRequests(picked);
    if (!lines.length) {
      this.notify.showToast(this.texts.t('No valid symbols/prices in selection'), 'warning', 2500);
      return;
    }
    this.busy.set(true);
    try {
      const answer = await firstValueFrom(this.alerts.create(lines));
      const n = alertNotice(answer?.created ?? 0, answer?.failures ?? 0);
      this.notify.showToast(this.texts.t(n.text, n.params), n.warn ? 'warning' : 'success', 4000);
    } catch (error) {
      this.notify.showError(error);
    } finally {
      this.busy.set(false);
    }
  }

  protected async remove(): Promise<void> {
    const picked = this.picked();
    if (!picked.length) {
      this.notify.showToast(this.texts.t('Select orders first'), 'warning', 2500);
      return;
    }
    this.busy.set(true);
    const results = await Promise.allSettled(
      picked.map((o) => firstValueFrom(this.api.removeOrder(o.Id), { defaultValue: null })),
    );
    this.busy.set(false);
    const failed = results.filter((r) => r.status === 'rejected').length;
    const n = removeNotice(picked.length - failed, failed);
    this.notify.showToast(
      this.texts.t(n.text, n.params),
      n.warn ? 'warning' : 'success',
      n.warn ? 4000 : 2000,
    );
    this.selection.set([]);
    this.reload.emit();
  }
}

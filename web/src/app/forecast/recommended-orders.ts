import { inject, signal } from '@angular/core';
import { I18nService } from '../core/i18n/i18n.service';
import { NotifyService } from '../core/notify.service';
import { OrderBox, PriceLine, orderBoxes, recommendationId } from './chart-tools';
import type { Bar, RecommendedOrder } from './forecast-api';
import { ForecastService } from './forecast-api';

/**
 * The chart's "Orders" toggle: the bots' recommended trade plans of the shown symbol as boxes and
 * entry markers. Made in the screen's injection context.
 */
export class RecommendedOrders {
  private readonly api = inject(ForecastService);
  private readonly i18n = inject(I18nService);
  private readonly notify = inject(NotifyService);

  readonly on = signal(false);
  readonly boxes = signal<OrderBox[]>([]);
  readonly markers = signal<PriceLine[]>([]);
  /** The drawn recommendations by their markers' action ids. */
  private byAction = new Map<string, RecommendedOrder>();

  /** The shown symbol and bars, read when an answer arrives. */
  constructor(
    private readonly symbol: () => string,
    private readonly bars: () => readonly Bar[],
  ) {}

  toggle(): void {
    if (this.on()) {
      this.clear();
      return;
    }
    this.on.set(true);
    void this.load(true);
  }

  clear(): void {
    this.on.set(false);
    this.boxes.set([]);
    this.markers.set([]);
    this.byAction.clear();
  }

  /** The recommendation behind a marker's action id. */
  planFor(actionId: string): RecommendedOrder | undefined {
    return this.byAction.get(actionId);
  }

  /** Draws the recommendations again (after a reload) when the toggle is on. */
  refresh(): void {
    if (this.on()) void this.load(false);
  }

  /** The toggle stays on only when some box was drawn; an answer for another symbol is dropped. */
  private async load(announce: boolean): Promise<void> {
    const symbol = this.symbol();
    try {
      const list = await this.api.recommendedOrders(symbol);
      if (symbol !== this.symbol() || !this.on()) return;
      const { boxes, markers } = orderBoxes(list, this.bars());
      this.boxes.set(boxes);
      this.markers.set(markers);
      this.byAction = new Map(list.map((r, i) => [`rec:${recommendationId(r, i)}`, r]));
      if (!boxes.length) {
        this.on.set(false);
        if (announce)
          this.notify.showToast(this.i18n.t('No recommended orders for {symbol}', { symbol }), 'info', 2500);
      }
    } catch (e) {
      if (symbol !== this.symbol()) return;
      this.clear();
      const message = (e as { message?: string })?.message ?? '';
      this.notify.showToast(
        this.i18n.t('Failed to load recommended orders: {error}', { error: message }),
        'error',
        5000,
      );
    }
  }
}

import { ChangeDetectionStrategy, Component, computed, inject, input } from '@angular/core';
import { Router } from '@angular/router';
import { ButtonModule } from 'primeng/button';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import type { Bot, BotOrder } from './bots-api';
import { edgeValue, isShort, shortReason } from './bots-logic';
import {
  confluenceLabels,
  edgeBarWidth,
  forecastQuery,
  ladder,
  largestEdge,
  plansFor,
  strategyText,
} from './order-figures';

/** The trade plans of one symbol: a price ladder per recommended order, largest edge first. */
@Component({
  selector: 'app-trade-plans',
  imports: [ButtonModule, TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './trade-plan.component.html',
  styleUrls: ['./trade-plan.component.css'],
})
export class TradePlansComponent {
  private readonly router = inject(Router);
  private readonly texts = inject(I18nService);

  readonly symbol = input.required<string>();
  /** Every recommended order; the symbol's are picked here. */
  readonly orders = input.required<BotOrder[]>();
  readonly bots = input<Bot[]>([]);

  protected readonly plans = computed(() => {
    const all = this.orders();
    const mine = plansFor(this.symbol(), all);
    const scale = largestEdge(all);
    return mine.map((order) => ({
      order,
      short: isShort(order),
      edge: edgeValue(order.Edge),
      strategy: strategyText(order.Strategy),
      ladder: ladder(order),
      barWidth: edgeBarWidth(order, scale, 100),
      agrees: confluenceLabels(order, all),
      reason: shortReason(order.Reason),
    }));
  });

  protected agreesText(labels: string[]): string {
    return labels.map((l) => this.texts.t(l)).join(', ');
  }

  protected open(): void {
    void this.router.navigate(['/forecast'], { queryParams: forecastQuery(this.symbol(), this.bots()) });
  }
}

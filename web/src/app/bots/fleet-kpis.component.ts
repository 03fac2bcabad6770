import { DecimalPipe } from '@angular/common';
import { ChangeDetectionStrategy, Component, input } from '@angular/core';
import { TPipe } from '../core/i18n/pipes';
import type { FleetKpis } from './fleet-kpis';

/** The three KPI cards over the fleet, its recommended orders and the AI calls of the day. */
@Component({
  selector: 'app-fleet-kpis',
  imports: [DecimalPipe, TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    @let k = kpis();
    <section class="kpis" data-test="fleet-kpis">
      <article class="kpi" data-test="kpi-fleet">
        <h4>{{ 'Fleet Status' | t }}</h4>
        <div class="figure">
          <strong data-test="kpi-armed">{{ k.armedBots }}</strong>
          <span>{{ '/ {n} armed' | t: { n: k.active } }}</span>
        </div>
        <div class="facts">
          <span>{{ '{n} strategies' | t: { n: k.armedStrategies } }}</span>
          @if (k.retired > 0) {
            <span>{{ '{n} retired' | t: { n: k.retired } }}</span>
          }
        </div>
        <div class="bar"><span [style.width.%]="k.armedPercent"></span></div>
      </article>
      <article class="kpi" data-test="kpi-signals">
        <h4>{{ 'Signal Pipeline' | t }}</h4>
        <div class="figure">
          <strong data-test="kpi-orders">{{ k.orders }}</strong>
          <span>{{ 'orders · {n} symbols' | t: { n: k.symbols } }}</span>
        </div>
        <div class="facts">
          <span class="long">{{ '{n} long' | t: { n: k.longs } }}</span>
          <span class="short">{{ '{n} short' | t: { n: k.shorts } }}</span>
          @if (k.best; as best) {
            <span data-test="kpi-best">{{
              'best {symbol} {edge}' | t: { symbol: best.symbol, edge: (best.edge | number: '1.1-1') }
            }}</span>
          }
        </div>
        <div class="bar long-bar"><span [style.width.%]="k.longPercent"></span></div>
      </article>
      <article class="kpi" data-test="kpi-ai">
        <h4>{{ 'AI Telemetry' | t }}</h4>
        <div class="figure">
          <strong data-test="kpi-calls">{{ k.calls }}</strong>
          <span>{{ 'calls today' | t }}</span>
          @if (live() > 0) {
            <span class="live" data-test="kpi-live">{{ '{n} live' | t: { n: live() } }}</span>
          }
        </div>
        <div class="facts">
          @if (k.running > 0) {
            <span>{{ '{n} running' | t: { n: k.running } }}</span>
          }
          <span class="long">{{ '{n} ok' | t: { n: k.ok } }}</span>
          @if (k.failed > 0) {
            <span class="short">{{ '{n} failed' | t: { n: k.failed } }}</span>
          }
          <span>{{ '{n} turns' | t: { n: k.turns } }}</span>
        </div>
        <div class="bar"><span [style.width.%]="k.okPercent"></span></div>
      </article>
    </section>
  `,
  styles: `
    .kpis {
      display: grid;
      grid-template-columns: repeat(auto-fit, minmax(14rem, 1fr));
      gap: 0.75rem;
      margin: 0.75rem 0;
    }
    .kpi {
      border: 1px solid var(--p-content-border-color, #ddd);
      border-radius: 6px;
      padding: 0.6rem 0.8rem;
      display: flex;
      flex-direction: column;
      gap: 0.3rem;
    }
    h4 {
      margin: 0;
      font-size: 0.8rem;
      text-transform: uppercase;
      letter-spacing: 0.04em;
      color: var(--p-text-muted-color, #777);
    }
    .figure {
      display: flex;
      align-items: baseline;
      gap: 0.4rem;
    }
    .figure strong {
      font-size: 1.6rem;
    }
    .facts {
      display: flex;
      flex-wrap: wrap;
      gap: 0.6rem;
      font-size: 0.85rem;
    }
    .bar {
      height: 4px;
      border-radius: 2px;
      background: var(--p-content-border-color, #e5e5e5);
      overflow: hidden;
    }
    .bar span {
      display: block;
      height: 100%;
      background: var(--p-primary-color, #3b82f6);
    }
    .long-bar {
      background: rgba(220, 53, 69, 0.45);
    }
    .long-bar span {
      background: rgb(25, 135, 84);
    }
    .long {
      color: rgb(25, 135, 84);
    }
    .short {
      color: rgb(220, 53, 69);
    }
    .live {
      color: var(--p-primary-color, #3b82f6);
      font-weight: 600;
    }
  `,
})
export class FleetKpisComponent {
  /** The figures to show. */
  readonly kpis = input.required<FleetKpis>();
  /** Brain calls under way. */
  readonly live = input(0);
}

import { DecimalPipe } from '@angular/common';
import { ChangeDetectionStrategy, Component, computed, inject, input } from '@angular/core';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import {
  badgeClass,
  badgeHint,
  badgeText,
  dollars,
  noteText,
  reserveSplit,
  signedAmount,
  SLOTS,
  verdictFor,
  warningTexts,
} from './rebalance-plan';
import { PlanRow, RebalancePlan, StrategyVerdict } from './rebalance-types';

/** The plan itself: market context, reserve, summary and warnings, the rows with their verdicts. */
@Component({
  selector: 'app-rebalance-plan-view',
  imports: [DecimalPipe, TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    @let p = plan();
    @let c = p.MarketContext;
    <div class="context" data-test="plan-context">
      <div>
        <strong>{{ 'Fear & Greed' | t }}</strong>
        @if (c.FearGreedAvg !== null) {
          <span data-test="fg-avg">{{ c.FearGreedAvg | number: '1.1-1' }}</span>
          <span class="muted">
            {{ '{days}-day average' | t: { days: p.Settings.FgSmoothDays } }} · {{ c.FearGreedSource }} ·
            {{ c.FearGreedAsOf.slice(0, 10) }}
          </span>
        } @else {
          <span class="muted">{{ 'unavailable' | t }}</span>
        }
      </div>
      <div>
        <strong>{{ 'Alt season' | t }}</strong>
        @if (c.AltSeasonAvg !== null) {
          <span>{{ c.AltSeasonAvg | number: '1.1-1' }}</span>
          <span class="muted">
            {{ '{days}-day average' | t: { days: p.Settings.FgSmoothDays } }} · {{ c.AltSeasonSource }} ·
            {{ c.AltSeasonAsOf.slice(0, 10) }}
          </span>
        }
        <span class="pill season-{{ c.Season ?? 'unknown' }}" data-test="season">
          {{ c.Season ?? 'season unknown' | t }}
        </span>
      </div>
      <div data-test="reserve">
        <strong>{{ 'Stable reserve' | t }}</strong>
        {{ c.StableCurrentPct | number: '1.1-1' }}% → {{ c.StablePlannedPct | number: '1.1-1' }}% ·
        @if (c.StableTargetPct !== null) {
          {{
            'target {target}% ± {band}'
              | t: { target: (c.StableTargetPct | number: '1.1-1'), band: c.ReserveBand }
          }}
        } @else {
          <span class="muted" data-test="no-target">{{ 'no target (F&G unavailable)' | t }}</span>
        }
        <span class="muted">
          · {{ 'Stablecoins {pct}%' | t: { pct: (split().stablecoins | number: '1.1-1') } }} ·
          {{ 'Gold {pct}%' | t: { pct: (split().gold | number: '1.1-1') } }} · {{ 'Gold stable weight' | t }}
          {{ c.GoldStableWeight }} ({{ c.GoldStableWeightMode | t }})
        </span>
      </div>
    </div>
    <p class="summary" data-test="plan-summary">{{ summary() }}</p>
    @for (w of warnings(); track $index) {
      <p class="unavailable" data-test="plan-warning">{{ w }}</p>
    }
    <table class="plan" data-test="plan-rows">
      <thead>
        <tr>
          <th>{{ 'Asset' | t }}</th>
          <th class="num">{{ 'Current' | t }}</th>
          <th class="num">{{ 'Target' | t }}</th>
          <th class="num">{{ 'Amount' | t }}</th>
          <th>{{ 'Recommend' | t }}</th>
          @for (slot of slots; track slot.key) {
            <th>{{ slot.short | t }}</th>
          }
        </tr>
      </thead>
      <tbody>
        @for (r of p.Rows; track r.Asset) {
          <tr [attr.data-test]="'plan-row-' + r.Asset">
            <td>
              <strong>{{ r.IsReserve ? ('Stable reserve' | t) : r.Asset }}</strong>
              @if (r.Tier !== r.Asset && !r.IsReserve) {
                <span class="muted"> {{ r.Tier | t }}</span>
              }
            </td>
            <td class="num">
              {{ money(r.CurrentValue) }} <span class="muted">{{ r.HoldPercent | number: '1.1-1' }}%</span>
            </td>
            <td class="num">
              {{ money(r.TargetValue) }} <span class="muted">{{ r.TargetPercent | number: '1.1-1' }}%</span>
            </td>
            <td
              class="num amount"
              [class.buy]="r.Recommend === 'Buy'"
              [class.sell]="r.Recommend === 'Sell'"
              data-test="amount"
            >
              {{ amount(r) }}
            </td>
            <td>
              {{ r.Recommend | t }}
              @if (r.Advisory) {
                <div class="muted advisory">{{ r.Advisory | t }}</div>
              }
            </td>
            @for (slot of slots; track slot.key) {
              @let v = verdict(r, slot);
              <td>
                @if (!r.IsReserve) {
                  <span
                    class="badge {{ badgeClass(v) }}"
                    [title]="hint(v, slot)"
                    [attr.data-test]="'badge-' + slot.key"
                  >
                    {{ badge(v) }}
                  </span>
                }
              </td>
            }
          </tr>
        }
      </tbody>
    </table>
    @if (p.Hedge; as h) {
      <p data-test="hedge">
        {{
          '{asset} (futures, {action}): {recommend}'
            | t: { asset: h.Asset, action: h.Action, recommend: h.Recommend }
        }}
      </p>
    }
  `,
  styles: `
    .context {
      display: grid;
      gap: 0.35rem;
      margin-bottom: 0.5rem;
    }
    .context strong {
      margin-right: 0.4rem;
    }
    .pill {
      margin-left: 0.5rem;
      padding: 0.05rem 0.5rem;
      border-radius: 999px;
      font-size: 0.8rem;
      background: #6c757d;
      color: #fff;
    }
    .pill.season-Alt {
      background: #8e44ad;
    }
    .pill.season-BTC {
      background: #f39c12;
    }
    .pill.season-Neutral {
      background: #2c7be5;
    }
    .summary {
      font-weight: 600;
    }
    .plan {
      width: 100%;
      border-collapse: collapse;
      font-size: 0.9rem;
    }
    .plan th,
    .plan td {
      padding: 0.3rem 0.45rem;
      border-bottom: 1px solid var(--p-content-border-color, #dee2e6);
      text-align: start;
      vertical-align: top;
    }
    .plan .num {
      text-align: end;
      white-space: nowrap;
    }
    .amount.buy {
      color: #198754;
    }
    .amount.sell {
      color: #dc3545;
    }
    .advisory {
      font-size: 0.8rem;
    }
    .badge {
      font-size: 0.75rem;
      white-space: nowrap;
      padding: 0.05rem 0.35rem;
      border-radius: 4px;
      background: color-mix(in srgb, #6c757d 15%, transparent);
    }
    .badge.long {
      color: #198754;
    }
    .badge.short {
      color: #dc3545;
    }
    .badge.error {
      color: #fff;
      background: #dc3545;
    }
    .muted {
      color: var(--app-muted, #6c757d);
    }
    .unavailable {
      padding: 0.4rem 0.8rem;
      border-left: 3px solid #e67e22;
      background: color-mix(in srgb, #e67e22 8%, transparent);
      margin: 0 0 0.4rem;
    }
  `,
})
export class RebalancePlanViewComponent {
  private readonly i18n = inject(I18nService);
  private readonly tr = (key: string, params?: Record<string, unknown>) => this.i18n.t(key, params);

  /** The plan to show. */
  readonly plan = input.required<RebalancePlan>();
  /** The strategy verdicts its rows are checked against. */
  readonly verdicts = input<readonly StrategyVerdict[]>([]);

  protected readonly slots = SLOTS;
  protected readonly split = computed(() => reserveSplit(this.plan()));
  protected readonly summary = computed(() =>
    noteText(this.plan().SummaryNote, this.plan().Summary, this.tr),
  );
  protected readonly warnings = computed(() => warningTexts(this.plan(), this.tr));

  protected money(value: string): string {
    return dollars(value);
  }
  protected amount(r: PlanRow): string {
    return signedAmount(r.Amount);
  }
  protected verdict(r: PlanRow, slot: (typeof SLOTS)[number]): StrategyVerdict | undefined {
    return verdictFor(this.verdicts(), r.Asset, slot);
  }
  protected badge(v: StrategyVerdict | undefined): string {
    return badgeText(v, this.tr);
  }
  protected badgeClass(v: StrategyVerdict | undefined): string {
    return badgeClass(v);
  }
  protected hint(v: StrategyVerdict | undefined, slot: (typeof SLOTS)[number]): string {
    return badgeHint(v, slot, this.tr);
  }
}

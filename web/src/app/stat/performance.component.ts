import { ChangeDetectionStrategy, Component, computed, inject, signal } from '@angular/core';
import { ActivatedRoute } from '@angular/router';
import { FeatureService } from '../core/feature.service';
import { ScreenId } from '../core/features';
import { TPipe } from '../core/i18n/pipes';
import { SpendingReportsComponent } from '../spending/report/spending-reports.component';
import { PerformanceMonthComponent } from './performance-month.component';
import { performanceTab } from './performance-tab';

/** Monthly performance, with the spending report as a second tab while that screen is offered. */
@Component({
  selector: 'app-performance',
  imports: [TPipe, SpendingReportsComponent, PerformanceMonthComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <section class="performance" data-test="performance-page">
      <div class="tabs" role="tablist">
        <button
          type="button"
          role="tab"
          data-test="tab-performance"
          [class.active]="shown() === 'performance'"
          (click)="tab.set('performance')"
        >
          {{ 'Performance' | t }}
        </button>
        @if (spendingOffered()) {
          <button
            type="button"
            role="tab"
            data-test="tab-spending"
            [class.active]="shown() === 'spending'"
            (click)="tab.set('spending')"
          >
            {{ 'Spending' | t }}
          </button>
        }
      </div>
      @if (shown() === 'spending') {
        <app-spending-reports />
      } @else {
        <app-performance-month />
      }
    </section>
  `,
  styles: `
    .performance {
      display: grid;
      gap: 1rem;
    }
    .tabs {
      display: flex;
      gap: 0.25rem;
      border-bottom: 1px solid var(--app-border);
    }
    .tabs button {
      padding: 0.45rem 1rem;
      border: 0;
      border-bottom: 2px solid transparent;
      background: none;
      color: inherit;
      font: inherit;
      cursor: pointer;
    }
    .tabs button.active {
      border-bottom-color: var(--app-primary);
      font-weight: 600;
    }
  `,
})
export class PerformanceComponent {
  private readonly features = inject(FeatureService);
  protected readonly spendingOffered = computed(() =>
    this.features.isScreenEnabled(ScreenId.SpendingReports),
  );
  protected readonly tab = signal<string | null>(inject(ActivatedRoute).snapshot.queryParamMap.get('tab'));
  protected readonly shown = computed(() => performanceTab(this.tab(), this.spendingOffered()));
}

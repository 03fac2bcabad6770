import { ChangeDetectionStrategy, Component, OnInit, computed, inject, signal } from '@angular/core';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { PageBase } from '../core/page-base';
import { AssetPieComponent } from '../config/wallets/asset-pie.component';
import { InvestmentPosition } from './analytics';
import { investmentSlices } from './analytics-logic';
import { StatApiService } from './stat-api';

/** The positions held as long and short investments, as one pie. */
@Component({
  selector: 'app-investments',
  imports: [TPipe, AssetPieComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <section class="investments" data-test="investments-page">
      @if (loaded() && pie().slices.length === 0) {
        <p class="muted" data-test="investments-empty">{{ 'No positions are held as investments.' | t }}</p>
      } @else {
        <app-asset-pie [title]="title()" [slices]="pie().slices" />
        <span class="sr-only" data-test="investments-total">{{ pie().total }}</span>
      }
    </section>
  `,
  styles: `
    .investments {
      display: grid;
      justify-items: center;
    }
    .sr-only {
      position: absolute;
      width: 1px;
      height: 1px;
      overflow: hidden;
      clip: rect(0 0 0 0);
    }
    .muted {
      color: var(--app-muted, #6c757d);
    }
  `,
})
export class InvestmentsComponent extends PageBase implements OnInit {
  private readonly api = inject(StatApiService);
  private readonly i18n = inject(I18nService);
  private readonly positions = signal<Record<string, InvestmentPosition>>({});
  protected readonly loaded = signal(false);
  protected readonly pie = computed(() => investmentSlices(this.positions()));
  protected readonly title = computed(() =>
    this.i18n.t('Total Positions $USD: {total}', { total: this.pie().total }),
  );

  ngOnInit(): void {
    this.subscriptions.add(
      this.api.investments().subscribe({
        next: (p) => {
          this.positions.set(p);
          this.loaded.set(true);
        },
        error: (e) => {
          this.loaded.set(true);
          this.logNotifyError(e, this.i18n.t('Loading the investments failed'));
        },
      }),
    );
  }
}

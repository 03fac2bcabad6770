import { ChangeDetectionStrategy, Component, computed, inject, signal } from '@angular/core';
import { firstValueFrom } from 'rxjs';
import { errorMessage } from '../core/api-error';
import { TPipe } from '../core/i18n/pipes';
import { fearGreedBand, MarketIndices } from './fear-greed';
import { PortfolioCryptoService } from './portfolio-api';

/** The "Fear & Greed" tile: the newest index, a bar of its width and its label. */
@Component({
  selector: 'app-fear-greed-kpi',
  imports: [TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <div class="label">{{ 'Fear & Greed' | t }}</div>
    @if (value() !== null) {
      <div class="value" [style.color]="band()!.color">
        {{ value() }} <span class="name">{{ band()!.label | t }}</span>
      </div>
      <div class="bar"><span [style.width.%]="value()" [style.background]="band()!.color"></span></div>
    } @else {
      <div class="value muted" [title]="'Set the Fear & Greed index address under Settings, Exchanges' | t">
        --
      </div>
    }
  `,
  styles: `
    :host {
      display: block;
    }
    .label {
      font-size: 0.8rem;
      color: var(--app-muted, #6c757d);
      text-transform: uppercase;
    }
    .value {
      font-size: 1.3rem;
      font-weight: 600;
    }
    .muted {
      color: var(--app-muted, #6c757d);
    }
    .name {
      font-size: 0.85rem;
      font-weight: 600;
    }
    .bar {
      height: 6px;
      border-radius: 3px;
      background: color-mix(in srgb, #6c757d 20%, transparent);
      margin-top: 0.3rem;
      overflow: hidden;
    }
    .bar span {
      display: block;
      height: 100%;
    }
  `,
  host: { class: 'kpi', 'data-test': 'kpi-fear-greed' },
})
export class FearGreedKpiComponent {
  private readonly api = inject(PortfolioCryptoService);

  protected readonly value = signal<number | null>(null);
  protected readonly band = computed(() => {
    const v = this.value();
    return v === null ? null : fearGreedBand(v);
  });

  constructor() {
    void this.load();
  }

  private async load(): Promise<void> {
    try {
      const indices = await firstValueFrom(this.api.marketIndices());
      this.value.set(indices?.FearGreedIndex ?? null);
    } catch (e) {
      // The gauge fails quietly: the tile shows no value.
      console.warn('[Portfolio] Market indices:', errorMessage(e));
    }
  }
}

import { formatDate } from '@angular/common';
import { ChangeDetectionStrategy, Component, OnInit, computed, inject, signal } from '@angular/core';
import { AppConfigService } from '../core/app-config.service';
import { SocketEnvelope } from '../core/hub-connection';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { SocketPageBase } from '../core/page-base';
import { CAPITAL_KEY, CapitalPoint, CapitalRequest, HubType } from './analytics';
import { CapitalYear, capitalYears } from './analytics-logic';
import { CapitalChartComponent, CapitalLine } from './capital-chart.component';
import { CapitalSimulationComponent } from './capital-simulation.component';
import { SeriesRequests } from './series-requests';

const CAPITAL_COLOR = '#321fdb';

/** The capital request of a year, dated in the engine's format. */
export function capitalRequest(year: CapitalYear, dateFormat: string): CapitalRequest {
  return {
    WalletId: 0,
    from: formatDate(year.start, dateFormat, 'en-US'),
    to: formatDate(year.end, dateFormat, 'en-US'),
  };
}

/** A year of the user's capital in USD, streamed from the engine. */
@Component({
  selector: 'app-capital',
  imports: [TPipe, CapitalChartComponent, CapitalSimulationComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <section class="capital" data-test="capital-page">
      <div class="toolbar">
        <label>
          {{ 'Year' | t }}
          <select data-test="capital-year" (change)="pick($any($event.target).value)">
            @for (y of years; track y.name) {
              <option [value]="y.name" [selected]="y.year === year().year">{{ y.name }}</option>
            }
          </select>
        </label>
        @if (loading()) {
          <span class="muted">{{ 'Loading…' | t }}</span>
        }
      </div>
      @if (!loading() && points().length === 0) {
        <p class="muted" data-test="capital-empty">{{ 'No capital data for the selected year' | t }}</p>
      }
      <app-capital-chart [title]="title()" [lines]="lines()" />
      <p class="muted" data-test="capital-last">
        @if (points().length > 0) {
          {{ 'Last balance: {balance} USD on {date}' | t: { balance: last()?.Balance, date: last()?.Date } }}
        }
      </p>
      <app-capital-simulation />
    </section>
  `,
  styles: `
    .capital {
      display: grid;
      gap: 1rem;
    }
    .toolbar label {
      display: flex;
      gap: 0.5rem;
      align-items: center;
    }
    .muted {
      color: var(--app-muted, #6c757d);
    }
  `,
})
export class CapitalComponent extends SocketPageBase implements OnInit {
  private readonly config = inject(AppConfigService);
  private readonly text = inject(I18nService);
  protected readonly years = capitalYears(new Date());
  protected readonly year = signal(this.years[0]);
  protected readonly points = signal<CapitalPoint[]>([]);
  protected readonly loading = signal(false);
  protected readonly last = computed(() => this.points().at(-1));
  protected readonly title = computed(() => this.text.t('Capital {year}', { year: this.year().name }));
  protected readonly lines = computed<CapitalLine[]>(() => [
    {
      name: this.text.t('Capital'),
      color: CAPITAL_COLOR,
      points: this.points().map((p) => ({ date: p.Date, value: Number(p.Balance) })),
    },
  ]);
  private readonly requests = new SeriesRequests();

  ngOnInit(): void {
    this.load();
  }

  protected pick(name: string): void {
    const year = this.years.find((y) => y.name === name);
    if (!year) return;
    this.year.set(year);
    this.load();
  }

  private load(): void {
    this.points.set([]);
    this.loading.set(true);
    this.requests.sent();
    this.connectWs();
    this.hub.doSend({
      Type: HubType.Capital,
      From: this.currentStoredUser?.userName ?? '',
      Key: CAPITAL_KEY,
      Message: JSON.stringify(capitalRequest(this.year(), this.config.config().dateFormat)),
    });
  }

  override onMessage(envelope: SocketEnvelope): void {
    if (envelope.Key !== CAPITAL_KEY) return;
    if (envelope.Type === HubType.End) {
      if (!this.requests.ended()) return;
      this.loading.set(false);
      if (envelope.Message) this.logNotifyWarning(this.text.t(envelope.Message));
      this.disconnectWs();
      return;
    }
    if (!this.requests.current()) return;
    if (envelope.Type === HubType.Capital) {
      const initial = this.parseWsPayload<CapitalPoint[]>(envelope);
      this.points.set(Array.isArray(initial) ? initial : []);
    } else if (envelope.Type === HubType.Point) {
      const point = this.parseWsPayload<CapitalPoint>(envelope);
      if (point && typeof point.Date === 'string') this.points.update((p) => [...p, point]);
    }
  }
}

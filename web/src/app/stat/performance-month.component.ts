import { ChangeDetectionStrategy, Component, OnInit, inject, signal } from '@angular/core';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { tk } from '../core/i18n/translate';
import { SocketEnvelope } from '../core/hub-connection';
import { SocketPageBase } from '../core/page-base';
import { HubType, PERFORMANCE_KEY, PerformancePoint } from './analytics';
import { ChangeField, monthInput, parseMonthInput, performanceMessage, upsertPoint } from './analytics-logic';
import { PerformancePaneComponent } from './performance-pane.component';
import { SeriesRequests } from './series-requests';

/** A month of daily trading, crypto and checking changes, streamed from the engine. */
@Component({
  selector: 'app-performance-month',
  imports: [TPipe, PerformancePaneComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <div class="toolbar">
      <label>
        {{ 'Month' | t }}
        <input
          type="month"
          data-test="performance-month"
          [value]="monthText()"
          (change)="pick($any($event.target).value)"
        />
      </label>
      @if (loading()) {
        <span class="muted" data-test="performance-loading">{{ 'Loading…' | t }}</span>
      }
    </div>
    <div class="panes">
      @for (pane of panes; track pane.field) {
        <app-performance-pane
          [title]="pane.title"
          [field]="pane.field"
          [points]="points()"
          [year]="year()"
          [month]="month()"
        />
      }
    </div>
  `,
  styles: `
    :host {
      display: grid;
      gap: 1rem;
    }
    .toolbar {
      display: flex;
      gap: 1rem;
      align-items: center;
    }
    .toolbar label {
      display: flex;
      gap: 0.5rem;
      align-items: center;
    }
    .panes {
      display: grid;
      gap: 1rem;
    }
    .muted {
      color: var(--app-muted, #6c757d);
    }
  `,
})
export class PerformanceMonthComponent extends SocketPageBase implements OnInit {
  protected readonly panes: { title: string; field: ChangeField }[] = [
    { title: tk('Trading'), field: 'TradingChange' },
    { title: tk('Crypto'), field: 'CryptoChange' },
    { title: tk('Checking|account kind'), field: 'CheckingChange' },
  ];
  protected readonly year = signal(new Date().getFullYear());
  protected readonly month = signal(new Date().getMonth());
  protected readonly monthText = signal(monthInput(this.year(), this.month()));
  protected readonly points = signal<PerformancePoint[]>([]);
  protected readonly loading = signal(false);
  private readonly requests = new SeriesRequests();
  private readonly text = inject(I18nService);

  ngOnInit(): void {
    this.load();
  }

  protected pick(text: string): void {
    const picked = parseMonthInput(text);
    if (!picked) return;
    this.year.set(picked.year);
    this.month.set(picked.month);
    this.monthText.set(text);
    this.load();
  }

  private load(): void {
    this.points.set([]);
    this.loading.set(true);
    this.requests.sent();
    this.connectWs();
    this.hub.doSend({
      Type: HubType.Performance,
      From: this.currentStoredUser?.userName ?? '',
      Key: PERFORMANCE_KEY,
      Message: performanceMessage(this.year(), this.month()),
    });
  }

  override onMessage(envelope: SocketEnvelope): void {
    if (envelope.Key !== PERFORMANCE_KEY) return;
    if (envelope.Type === HubType.End) {
      if (!this.requests.ended()) return;
      this.loading.set(false);
      if (envelope.Message) this.logNotifyWarning(this.text.t(envelope.Message));
      this.disconnectWs();
      return;
    }
    if (!this.requests.current()) return;
    if (envelope.Type === HubType.Performance) this.points.set([]);
    else if (envelope.Type === HubType.Point) {
      const point = this.parseWsPayload<PerformancePoint>(envelope);
      if (point && typeof point.X === 'number') this.points.update((p) => upsertPoint(p, point));
    }
  }
}

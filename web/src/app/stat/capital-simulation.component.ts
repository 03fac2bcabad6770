import { formatDate } from '@angular/common';
import { ChangeDetectionStrategy, Component, OnInit, computed, inject, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { ApiError } from '../core/api-error';
import { AppConfigService } from '../core/app-config.service';
import { SocketEnvelope } from '../core/hub-connection';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { tk } from '../core/i18n/translate';
import { SocketPageBase } from '../core/page-base';
import { CapitalPoint, HubType, SIMULATION_KEY } from './analytics';
import { capitalYears } from './analytics-logic';
import { CapitalChartComponent, CapitalLine } from './capital-chart.component';
import { CurrencyRow, StatApiService } from './stat-api';
import {
  CurrencySymbol,
  DEFAULT_SIMULATION_SHARE,
  RateBar,
  SIMULATION_SHARES,
  SimulatedPoint,
  barsOfYear,
  preselectedSymbol,
  simulateCapital,
  simulationProblem,
  symbolLabel,
} from './simulation-logic';

const ERROR_LIFE_MS = 7000;
const HUB_WARNING_LIFE_MS = 4000;

/** What the capital would have been with a share of it held in another currency. */
@Component({
  selector: 'app-capital-simulation',
  imports: [TPipe, FormsModule, CapitalChartComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './capital-simulation.component.html',
  styleUrl: './capital-simulation.component.css',
})
export class CapitalSimulationComponent extends SocketPageBase implements OnInit {
  private readonly api = inject(StatApiService);
  private readonly config = inject(AppConfigService);
  private readonly text = inject(I18nService);
  protected readonly years = capitalYears(new Date());
  protected readonly shares = SIMULATION_SHARES;
  protected readonly label = symbolLabel;
  protected yearName = this.years[0].name;
  protected share = DEFAULT_SIMULATION_SHARE;
  protected readonly currencies = signal<CurrencyRow[]>([]);
  protected readonly currency = signal<string | null>(null);
  protected readonly symbols = signal<CurrencySymbol[]>([]);
  protected readonly symbol = signal<CurrencySymbol | null>(null);
  protected readonly running = signal(false);
  protected readonly result = signal<{ title: string; points: SimulatedPoint[]; name: string } | null>(null);
  protected readonly lines = computed<CapitalLine[]>(() => {
    const r = this.result();
    if (!r) return [];
    return [
      {
        name: this.text.t('Capital'),
        color: '#321fdb',
        points: r.points.map((p) => ({ date: p.Date, value: p.Balance })),
      },
      { name: r.name, color: '#f9b115', points: r.points.map((p) => ({ date: p.Date, value: p.Simulated })) },
    ];
  });

  private run = 0;
  private capital: CapitalPoint[] | null = null;
  private rates: RateBar[] | null = null;
  private pending: {
    run: number;
    year: number;
    share: number;
    currency: string;
    symbol: CurrencySymbol;
  } | null = null;

  ngOnInit(): void {
    this.subscriptions.add(
      this.api.currencies().subscribe({
        next: (rows) => this.currencies.set(rows),
        error: (e) => this.logNotifyError(e),
      }),
    );
  }

  protected pickCurrency(name: string): void {
    this.currency.set(name || null);
    this.symbols.set([]);
    this.symbol.set(null);
    if (!name) return;
    this.subscriptions.add(
      this.api.currencySymbols(name).subscribe({
        next: (list) => {
          if (this.currency() !== name) return;
          this.symbols.set(list);
          this.symbol.set(preselectedSymbol(list));
          if (list.length === 0)
            this.logNotifyWarning(
              this.text.t(
                'No symbols are configured for {currency}. Add a Metasymbol pairing it with USD on the Metasymbols screen, then add the broker symbol under it.',
                { currency: name },
              ),
            );
        },
        error: (e) => this.logNotifyError(e),
      }),
    );
  }

  protected pickSymbol(id: string): void {
    this.symbol.set(this.symbols().find((s) => String(s.Id) === id) ?? null);
  }

  protected simulate(): void {
    const problem = simulationProblem(this.currency(), this.symbol());
    if (problem) {
      this.logNotifyWarning(this.text.t(problem.key, problem.params));
      return;
    }
    const year = this.years.find((y) => y.name === this.yearName) ?? this.years[0];
    const symbol = this.symbol()!;
    const run = ++this.run;
    this.pending = { run, year: year.year, share: Number(this.share), currency: this.currency()!, symbol };
    this.capital = null;
    this.rates = null;
    this.result.set(null);
    this.running.set(true);
    this.connectWs();
    const dateFormat = this.config.config().dateFormat;
    this.hub.doSend({
      Type: HubType.Capital,
      From: this.currentStoredUser?.userName ?? '',
      Key: SIMULATION_KEY,
      Message: JSON.stringify({
        WalletId: 0,
        from: formatDate(year.start, dateFormat, 'en-US'),
        to: formatDate(year.end, dateFormat, 'en-US'),
      }),
    });
    this.subscriptions.add(
      this.api.dailyRates(symbol.Name, year.year).subscribe({
        next: (bars) => this.ratesArrived(run, barsOfYear(bars, year.year), null),
        error: (e) => this.ratesArrived(run, [], e),
      }),
    );
  }

  private ratesArrived(run: number, bars: RateBar[], error: unknown): void {
    if (run !== this.run || !this.pending) return;
    if (bars.length === 0) {
      const status = error instanceof ApiError ? error.status : error ? 0 : 200;
      const params = { symbol: this.pending.symbol.Name, year: String(this.pending.year) };
      const key =
        error && (status === 0 || status >= 500)
          ? tk(
              'Could not reach the analytics service to load {symbol} rates. Check that brevantpy is running and reachable, and that its MT5 terminal is connected.',
            )
          : tk(
              'No {year} D1 history for {symbol}. The analytics service answered but the terminal has no bars for that symbol — pick another symbol, or check that it exists and is visible in Market Watch.',
            );
      this.notify.showToast(this.text.t(key, params), 'error', ERROR_LIFE_MS);
      this.finish();
      return;
    }
    this.rates = bars;
    this.complete();
  }

  override onMessage(envelope: SocketEnvelope): void {
    if (envelope.Key !== SIMULATION_KEY || !this.pending) return;
    if (envelope.Type === HubType.Capital) {
      const initial = this.parseWsPayload<CapitalPoint[]>(envelope);
      this.capital = Array.isArray(initial) ? initial : [];
    } else if (envelope.Type === HubType.Point) {
      const point = this.parseWsPayload<CapitalPoint>(envelope);
      if (point && this.capital) this.capital.push(point);
    } else if (envelope.Type === HubType.End) {
      this.disconnectWs();
      if (envelope.Message) this.logNotifyWarning(this.text.t(envelope.Message));
      this.capital ??= [];
      this.complete();
    }
  }

  override onError(): void {
    this.notify.showToast(
      this.text.t('{error} — retrying…', { error: this.text.t('WebSocket Connection Error') }),
      'warning',
      HUB_WARNING_LIFE_MS,
    );
  }

  /** Both halves of the run are in: draw, or say why not. */
  private complete(): void {
    const p = this.pending;
    if (!p || this.capital === null || this.rates === null) return;
    if (this.capital.length === 0) {
      this.logNotifyWarning(this.text.t('No capital data for the selected year'));
      this.finish();
      return;
    }
    const params = {
      percent: String(p.share),
      currency: p.currency,
      symbol: p.symbol.Name,
      year: String(p.year),
    };
    this.result.set({
      title: this.text.t('{year} — {percent}% in {currency} (via {symbol})', params),
      name: this.text.t('Simulated {percent}% {currency}', params),
      points: simulateCapital(this.capital, this.rates, p.share, p.symbol.Inverted),
    });
    this.finish();
  }

  private finish(): void {
    this.pending = null;
    this.running.set(false);
  }
}

import { Signal, computed, inject, signal } from '@angular/core';
import { toObservable } from '@angular/core/rxjs-interop';
import { filter, firstValueFrom } from 'rxjs';
import { errorMessage } from '../core/api-error';
import { I18nService } from '../core/i18n/i18n.service';
import { tk } from '../core/i18n/translate';
import { NotifyService } from '../core/notify.service';
import type { PriceLine } from './chart-tools';
import { ExchangeRow, ForecastExchangeService } from './exchange-api';
import { Market, parseRowAction, rowLines } from './exchange-rows';
import { MetaIndexCache } from './metasymbol-cache';
import { lookupMeta } from './metasymbol-index';

const POLL_MS = 30000;

const TEXTS: Record<Market, { failed: string; empty: string }> = {
  spot: {
    failed: tk('Failed to load KuCoin spot orders: {error}'),
    empty: tk('No KuCoin spot orders for {metasymbol}'),
  },
  futures: {
    failed: tk('Failed to load KuCoin futures positions: {error}'),
    empty: tk('No KuCoin futures positions or orders for {metasymbol}'),
  },
};

/** One market's toggle, rows and polling. */
class MarketState {
  readonly on = signal(false);
  readonly rows = signal<ExchangeRow[]>([]);
  /** The engine's answer when the last fetch failed (no exchange configured, unreachable…). */
  readonly problem = signal('');
  generation = 0;
  timer?: ReturnType<typeof setInterval>;
}

/**
 * The chart's "Spot" and "Futures" toggles: the user's exchange positions and orders of the shown
 * symbol's metasymbol, polled while on and drawn as price lines. Made in the screen's injection context.
 */
export class ExchangeMarkets {
  private readonly api = inject(ForecastExchangeService);
  private readonly i18n = inject(I18nService);
  private readonly notify = inject(NotifyService);
  private readonly state: Record<Market, MarketState> = {
    spot: new MarketState(),
    futures: new MarketState(),
  };
  private readonly shownKey$;

  /** Whether each market is shown. */
  readonly spotOn = this.state.spot.on.asReadonly();
  readonly futuresOn = this.state.futures.on.asReadonly();
  readonly spotRows = this.state.spot.rows.asReadonly();
  readonly futuresRows = this.state.futures.rows.asReadonly();
  /** The first failure of a shown market, as the engine said it. */
  readonly problem = computed(
    () =>
      (this.state.spot.on() && this.state.spot.problem()) ||
      (this.state.futures.on() && this.state.futures.problem()) ||
      '',
  );
  /** Spot lines, then futures lines, of the shown markets. */
  readonly lines = computed((): PriceLine[] => {
    const edit = this.i18n.t('Edit order');
    const limit = (price: string) => this.i18n.t('Limit {price}', { price });
    const label = (english: string) => this.i18n.t(english);
    const of = (market: Market, name: string) =>
      this.state[market].on()
        ? rowLines(this.state[market].rows(), market, { market: name, edit, limit, label })
        : [];
    return [...of('spot', this.i18n.t('Spot')), ...of('futures', this.i18n.t('Futures'))];
  });

  /** The shown symbol, the bars' key ("symbol|timeframe", set once its chart is drawn) and the index. */
  constructor(
    private readonly symbol: () => string,
    shownKey: Signal<string>,
    private readonly metaIndex: MetaIndexCache,
  ) {
    this.shownKey$ = toObservable(shownKey);
  }

  isOn(market: Market): boolean {
    return this.state[market].on();
  }

  toggle(market: Market): void {
    if (this.state[market].on()) this.stop(market);
    else void this.start(market, true);
  }

  /** Shows a market: by the user or the address (`announce`), or silently after an order action. */
  async start(market: Market, announce: boolean): Promise<void> {
    const s = this.state[market];
    this.stopTimer(s);
    const generation = ++s.generation;
    s.on.set(true);
    const symbol = this.symbol();
    const [index] = await Promise.all([
      this.metaIndex.get(),
      firstValueFrom(this.shownKey$.pipe(filter((key) => key.startsWith(`${symbol}|`)))),
    ]);
    if (generation !== s.generation || symbol !== this.symbol()) return;
    if (!index) {
      this.notify.showToast(
        this.i18n.t('Failed to load metasymbols: {error}', { error: this.metaIndex.lastError }),
        'error',
      );
      this.stop(market);
      return;
    }
    const metaId = lookupMeta(index, symbol);
    if (metaId === null) {
      this.notify.showToast(
        this.i18n.t('{symbol} is not bound to a metasymbol', { symbol }),
        'warning',
        3500,
      );
      this.stop(market);
      return;
    }
    const metaName = index.metas.get(metaId)?.name ?? symbol;
    let silent = !announce;
    const fetch = async () => {
      try {
        const rows = await this.api.rows(market);
        if (generation !== s.generation || symbol !== this.symbol()) return;
        const mine = (rows ?? []).filter((r) => r.Symbol && lookupMeta(index, r.Symbol) === metaId);
        s.rows.set(mine);
        s.problem.set('');
        if (!silent && !mine.length)
          this.notify.showToast(this.i18n.t(TEXTS[market].empty, { metasymbol: metaName }), 'info', 2500);
      } catch (e) {
        if (generation !== s.generation || symbol !== this.symbol()) return;
        s.problem.set(errorMessage(e));
        if (!silent)
          this.notify.showToast(this.i18n.t(TEXTS[market].failed, { error: errorMessage(e) }), 'error');
      }
      silent = true;
    };
    await fetch();
    if (generation === s.generation) s.timer = setInterval(() => void fetch(), POLL_MS);
  }

  stop(market: Market): void {
    const s = this.state[market];
    s.generation++;
    this.stopTimer(s);
    s.on.set(false);
    s.rows.set([]);
    s.problem.set('');
  }

  /**
   * The shown markets start again, silently: for a new symbol (whose old rows go at once, `clear`)
   * or after an order action (the rows stay until the fresh answer).
   */
  restartShown(clear = true): void {
    for (const market of ['spot', 'futures'] as const) {
      const s = this.state[market];
      if (clear) {
        s.rows.set([]);
        s.problem.set('');
      }
      if (s.on()) void this.start(market, false);
    }
  }

  /** The row behind an edit button. */
  rowFor(actionId: string): { market: Market; row: ExchangeRow } | null {
    const at = parseRowAction(actionId);
    const row = at ? this.state[at.market].rows()[at.index] : undefined;
    return at && row ? { market: at.market, row } : null;
  }

  /** The screen closes: polling stops, and a start still waiting for its chart never begins. */
  destroy(): void {
    for (const market of ['spot', 'futures'] as const) {
      this.state[market].generation++;
      this.stopTimer(this.state[market]);
    }
  }

  private stopTimer(s: MarketState): void {
    if (s.timer !== undefined) clearInterval(s.timer);
    s.timer = undefined;
  }
}

import { ChangeDetectionStrategy, Component, computed, inject, signal, viewChild } from '@angular/core';
import { Router } from '@angular/router';
import { firstValueFrom } from 'rxjs';
import { ButtonModule } from 'primeng/button';
import { SocketEnvelope } from '../core/hub-connection';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { SocketPageBase } from '../core/page-base';
import { mergeIntoObject } from '../properties/prop-logic';
import { PropertiesComponent } from '../properties/properties.component';
import { unitsToText } from '../spending/spending-money';
import { BrainService } from './brain-api';
import { DealsService } from './deals-api';
import { ExposureComponent } from './exposure.component';
import {
  BookUpdate,
  DelayedOnce,
  FrameBatcher,
  GAUGE_REFRESH_MS,
  HUB_ACCOUNT_STATE,
  HUB_OPEN_SET,
  HUB_POSITION_CHANGED,
  LivePosition,
  PositionBook,
  TOTALS_REFRESH_MS,
  bookUpdate,
  sparkPoints,
} from './dashboard-logic';
import {
  amountNumber,
  assetClass,
  ASSET_CLASS_ICONS,
  canClose,
  dealTypeName,
  formatPrice,
  isPending,
  netUnits,
  periodRange,
  roleName,
  signalText,
  wallClock,
  wallTime,
} from './trading-rules';
import type { ClosedPosition, Deal } from './trading-types';

interface AccountToday {
  Id: number;
  Description: string;
  Number: number;
  Retired: boolean;
  Balance: string;
  Equity: string;
  DailyProfitPercent: string;
}
interface TodayStat {
  Deals: Deal[];
  Accounts: AccountToday[];
  TodayGainReal: string;
  TodayGainRealPercent: string;
}

/** The trading dashboard: live open positions from the hub, today's figures and closed trades. */
@Component({
  selector: 'app-dashboard',
  imports: [ButtonModule, TPipe, PropertiesComponent, ExposureComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './dashboard.component.html',
  styleUrls: ['../config/screen.css', './deals-history.component.css', './dashboard.component.css'],
})
export class DashboardComponent extends SocketPageBase {
  private readonly api = inject(DealsService);
  private readonly brain = inject(BrainService);
  private readonly router = inject(Router);
  private readonly t = inject(I18nService);
  private readonly panel = viewChild(PropertiesComponent);
  private readonly book = new PositionBook();
  private readonly batcher = new FrameBatcher<BookUpdate>(
    (updates) => this.applyUpdates(updates),
    (cb) => requestAnimationFrame(cb),
  );
  private readonly totalsRefresh = new DelayedOnce(() => this.loadToday(), TOTALS_REFRESH_MS);
  private readonly gaugeRefresh = new DelayedOnce(() => this.gaugeRows.set(this.open()), GAUGE_REFRESH_MS);
  private editing: LivePosition | null = null;

  protected readonly open = signal<LivePosition[]>([]);
  protected readonly gaugeRows = signal<LivePosition[]>([]);
  protected readonly stat = signal<TodayStat | null>(null);
  protected readonly perf = signal<Record<string, string> | null>(null);
  protected readonly closedToday = signal<ClosedPosition[]>([]);
  protected readonly view = signal<'Positions' | 'Deals'>('Positions');
  protected readonly panelVisible = signal(false);
  protected readonly icons = ASSET_CLASS_ICONS;
  protected readonly totals = computed(() => {
    const rows = this.open().filter((r) => !isPending(r));
    const profit = rows.reduce((s, r) => s + amountNumber(r.Profit) + amountNumber(r.Swap ?? 0), 0);
    const closed = this.closedToday().reduce((s, p) => s + netUnits(p), 0n);
    return { count: rows.length, profit: profit.toFixed(2), closed: unitsToText(closed, 2) };
  });
  protected readonly balance = computed(() =>
    (this.stat()?.Accounts ?? []).reduce((s, a) => s + amountNumber(a.Balance), 0),
  );

  constructor() {
    super();
    this.connectWs();
    this.loadToday();
  }

  override onOpen(): void {
    this.hub.doSend({ Type: HUB_OPEN_SET, From: this.currentStoredUser?.userName ?? '', Message: '' });
  }

  override onMessage(envelope: SocketEnvelope): void {
    if (envelope.Type === HUB_ACCOUNT_STATE) {
      const s = this.parseWsPayload<{ AccountId: number; Balance: string; Equity: string }>(envelope);
      if (s)
        this.stat.update(
          (st) =>
            st && {
              ...st,
              Accounts: st.Accounts.map((a) =>
                a.Id === s.AccountId ? { ...a, Balance: s.Balance, Equity: s.Equity } : a,
              ),
            },
        );
      return;
    }
    const payload =
      envelope.Type === 5
        ? (this.parseWsPayload(envelope) ?? envelope.Message)
        : this.parseWsPayload(envelope);
    const update = bookUpdate(envelope.Type, payload);
    if (!update) return;
    this.batcher.push(update);
    if (update.kind !== 'replace') {
      this.totalsRefresh.request();
      this.gaugeRefresh.request();
    }
  }

  private applyUpdates(updates: BookUpdate[]): void {
    if (!this.book.apply(updates)) return;
    this.open.set(this.book.list());
    if (updates.some((u) => u.kind === 'replace')) this.gaugeRows.set(this.open());
  }

  protected loadToday(): void {
    const range = periodRange('custom', new Date(), { start: new Date(), end: new Date() });
    firstValueFrom(this.api.todayStat())
      .then((s) => this.stat.set(s as unknown as TodayStat))
      .catch((e) => this.logNotifyError(e));
    firstValueFrom(this.api.todayPerformance())
      .then((p) => this.perf.set(p))
      .catch((e) => this.logNotifyError(e));
    firstValueFrom(this.api.positions(range))
      .then((rows) => this.closedToday.set(rows ?? []))
      .catch((e) => this.logNotifyError(e));
  }

  protected readonly wallTime = wallTime;

  protected trend(symbol: string): string {
    return sparkPoints(this.book.trend(symbol), 80, 20);
  }
  protected assetIcon(symbol: string): string {
    return this.icons[assetClass(symbol)];
  }
  protected role(r: LivePosition): string {
    return roleName(r.Role);
  }
  protected typeName(t: number): string {
    return dealTypeName(Number(t));
  }
  protected price(symbol: string, v: LivePosition['OpenPrice']): string {
    return formatPrice(symbol, v);
  }
  protected closable(r: LivePosition): boolean {
    return canClose(r);
  }
  protected pending(r: LivePosition): boolean {
    return isPending(r);
  }
  protected net(p: ClosedPosition | Deal): string {
    return unitsToText(netUnits(p), 2);
  }
  protected isLoss(v: string | number | null | undefined): boolean {
    return amountNumber(v ?? null) < 0;
  }

  protected sync(): void {
    firstValueFrom(this.api.syncTerminals(), { defaultValue: '' })
      .then(() => this.logNotifySuccess(this.t.t('Terminals sync job triggered successfully')))
      .catch((e) => this.logNotifyError(e));
  }

  protected async refresh(): Promise<void> {
    try {
      await firstValueFrom(this.api.refreshAll(), { defaultValue: null });
      this.logNotifySuccess(this.t.t('Data refreshed'));
    } catch (e) {
      this.logNotifyError(e);
    }
    this.loadToday();
    this.onOpen();
  }

  protected async close(r: LivePosition): Promise<void> {
    try {
      await firstValueFrom(this.api.closePosition(String(r.Ticket)), { defaultValue: null });
    } catch (e) {
      this.logNotifyError(e);
    }
  }

  protected edit(r: LivePosition): void {
    this.editing = r;
    this.panel()?.setData(Number(r.Ticket) || null, 'Position', r as Record<string, unknown>);
  }

  protected onPanelSave(panel: PropertiesComponent): void {
    const edited = mergeIntoObject(this.editing ?? {}, panel.values(), panel.objectId());
    this.hub.doSend({
      Type: HUB_POSITION_CHANGED,
      From: this.currentStoredUser?.userName ?? '',
      Message: JSON.stringify(edited),
    });
    void panel.storeInstance();
  }

  protected async checkSignal(r: LivePosition): Promise<void> {
    this.logNotifyInfo(this.t.t('Checking signal for {symbol}...', { symbol: r.Symbol }), 2000);
    try {
      const reply = await firstValueFrom(this.brain.checkSignal(signalText(r, new Date())));
      if (reply?.IsError)
        this.notify.showToast(
          `${r.Symbol}: ${this.t.t('Error: {message}', { message: reply.Result })}`,
          'error',
          5000,
        );
      else this.notify.showToast(`${r.Symbol}: ${reply?.Result ?? ''}`, 'success', 5000);
    } catch (e) {
      this.notify.showToast(
        `${r.Symbol}: ${this.t.t('Error: {message}', { message: this.extractErrorMessage(e) })}`,
        'error',
        5000,
      );
    }
  }

  protected openForecast(symbol: string): void {
    void this.router.navigate(['/forecast'], { queryParams: { symbol, timeframe: 'H1' } });
  }

  protected now(): string {
    return wallClock(new Date()).slice(0, 10);
  }
}

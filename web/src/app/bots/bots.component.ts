import { ChangeDetectionStrategy, Component, DestroyRef, computed, inject, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { Router } from '@angular/router';
import { firstValueFrom } from 'rxjs';
import { ButtonModule } from 'primeng/button';
import { InputTextModule } from 'primeng/inputtext';
import { ToggleSwitchModule } from 'primeng/toggleswitch';
import { SocketEnvelope } from '../core/hub-connection';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { SocketPageBase } from '../core/page-base';
import { BotEditDialogComponent } from './bot-edit-dialog.component';
import { Bot, BotOrder, BotsService, StrategySettings, SymbolStats } from './bots-api';
import { BotsDesk } from './bots-desk';
import { ConfluenceMatrixComponent } from './confluence-matrix.component';
import { FleetActions } from './fleet-actions';
import { fleetKpis } from './fleet-kpis';
import { FleetKpisComponent } from './fleet-kpis.component';
import { LogFrameBatcher } from './log-frames';
import { LOG_TABS, LogTab, showDetail, toggleDetail } from './log-tabs';
import { OrdersTabComponent } from './orders-tab.component';
import { PromptBarComponent } from './prompt-bar.component';
import { ServiceStatusComponent } from './service-status.component';
import { StrategyLogTabComponent } from './strategy-log-tab.component';
import { TradePlansComponent } from './trade-plan.component';
import { SLOTS, STATE_LABEL, botState, capLog, forecastTimeframe, slotStatus, streamKey } from './bots-logic';

const STATS_POLL_MS = 30_000;
type ScreenTab = 'bots' | 'orders' | 'matrix';
const TIMEFRAMES = ['M1', 'M5', 'M15', 'M30', 'H1', 'H4', 'D1', 'W1', 'MN1'];

/** The bots: fleet, strategy runs with their live logs, and the recommended orders. */
@Component({
  selector: 'app-bots',
  imports: [
    FormsModule,
    ButtonModule,
    InputTextModule,
    ToggleSwitchModule,
    TPipe,
    BotEditDialogComponent,
    FleetKpisComponent,
    PromptBarComponent,
    ServiceStatusComponent,
    OrdersTabComponent,
    ConfluenceMatrixComponent,
    TradePlansComponent,
    StrategyLogTabComponent,
  ],
  providers: [BotsDesk, FleetActions],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './bots.component.html',
  styleUrls: ['../config/screen.css', './bots.component.css'],
})
export class BotsComponent extends SocketPageBase {
  private readonly api = inject(BotsService);
  private readonly texts = inject(I18nService);
  private readonly router = inject(Router);
  protected readonly desk = inject(BotsDesk);
  protected readonly actions = inject(FleetActions);

  protected readonly slots = SLOTS;
  protected readonly logTabs = LOG_TABS;
  protected readonly tab = signal<ScreenTab>('bots');
  protected readonly timeframes = TIMEFRAMES;
  protected readonly bots = signal<Bot[]>([]);
  protected readonly settings = signal<Record<number, StrategySettings>>({});
  protected readonly orders = signal<BotOrder[]>([]);
  protected readonly stats = signal<SymbolStats>({});
  protected readonly logs = signal<Record<string, string>>({});
  protected readonly retired = signal(false);
  /** The open detail tab of each expanded bot, by id. */
  protected readonly open = signal<Record<number, LogTab>>({});
  protected readonly editing = signal<Bot | null>(null);
  protected readonly newSymbol = signal('');
  protected readonly newTimeframe = signal('H1');

  protected readonly kpis = computed(() =>
    fleetKpis(
      this.bots(),
      this.settings(),
      (bot, slot) => this.status(bot, slot),
      this.orders(),
      this.stats(),
    ),
  );
  private readonly logFrames = new LogFrameBatcher(
    (key) => this.logs()[key] ?? '',
    (changed) => this.logs.update((all) => ({ ...all, ...changed })),
  );

  constructor() {
    super();
    void this.reload();
    void this.reloadOrders();
    void this.reloadStats();
    const timer = setInterval(() => void this.reloadStats(), STATS_POLL_MS);
    inject(DestroyRef).onDestroy(() => clearInterval(timer));
    this.connectWs();
  }

  override onOpen(): void {
    this.hub.doSend({ Type: 2, From: '', Message: '', Key: '' });
  }

  override onMessage(envelope: SocketEnvelope): void {
    const key = envelope.Key ?? '';
    if (!key.startsWith('bots:')) return;
    this.logFrames.push({ key, type: envelope.Type, message: envelope.Message ?? '' });
    if (envelope.Type === 0 && /^(✓ OK|✗ ERROR)/.test(envelope.Message ?? '')) void this.reloadOrders();
  }

  async reload(): Promise<void> {
    try {
      const bots = (await firstValueFrom(this.api.bots(this.retired()), { defaultValue: [] })) ?? [];
      this.bots.set(bots);
      const records = await Promise.all(
        bots.map((b) => firstValueFrom(this.api.settings(b.Id)).catch(() => this.allOff(b.Id))),
      );
      this.settings.set(Object.fromEntries(records.map((r) => [r.BotId, r])));
      const tabs: LogTab[] = [...SLOTS.map((s) => s.key), 'custom'];
      await Promise.all(bots.flatMap((b) => tabs.map((tab) => this.loadLog(b.Symbol.Name, tab))));
    } catch (error) {
      this.logNotifyError(error, this.texts.t('Loading bots failed'));
    }
  }

  protected async reloadOrders(): Promise<void> {
    try {
      this.orders.set((await firstValueFrom(this.api.orders(), { defaultValue: [] })) ?? []);
    } catch (error) {
      console.error('[Bots] Loading recommended orders failed', error);
    }
  }

  // This screen's notices show at the top of its prompt bar.
  override logNotifyError(error: unknown, prefix?: string): void {
    this.desk.notifyError(error, prefix);
  }
  override logNotifySuccess(message: string, lifeMs?: number): void {
    this.desk.notify(message, 'success', lifeMs);
  }
  override logNotifyWarning(message: string, lifeMs?: number): void {
    this.desk.notify(message, 'warning', lifeMs);
  }
  override logNotifyInfo(message: string, lifeMs?: number): void {
    this.desk.notify(message, 'info', lifeMs);
  }

  /** A prompt routed to `bot`: its row expands on its first tab. */
  protected showRouted(bot: Bot): void {
    this.tab.set('bots');
    this.open.update((o) => showDetail(o, bot.Id));
  }

  protected isOpen(bot: Bot): boolean {
    return bot.Id in this.open();
  }

  protected openTab(bot: Bot): LogTab | undefined {
    return this.open()[bot.Id];
  }

  protected toggleRow(bot: Bot): void {
    this.open.update((o) => toggleDetail(o, bot.Id));
  }

  protected showTab(bot: Bot, tab: LogTab): void {
    this.open.update((o) => showDetail(o, bot.Id, tab));
  }

  protected logOf(bot: Bot, tab: LogTab): string {
    return this.logs()[streamKey(bot.Symbol.Name, tab)] ?? '';
  }

  /** The stored log, for a buffer still empty when its tab attached. */
  protected fillLog(bot: Bot, tab: LogTab, content: string): void {
    const key = streamKey(bot.Symbol.Name, tab);
    if (!this.logs()[key]) this.logs.update((all) => ({ ...all, [key]: content }));
  }

  protected clearLog(bot: Bot, tab: LogTab): void {
    const key = streamKey(bot.Symbol.Name, tab);
    this.logs.update((all) => ({ ...all, [key]: '' }));
  }

  private readonly runners = new Map<string, () => Promise<void>>();

  /** The run of a log tab's strategy, kept per bot and slot so the tab's input stays the same. */
  protected runner(bot: Bot, tab: LogTab): () => Promise<void> {
    const key = `${bot.Id}:${tab}`;
    let run = this.runners.get(key);
    if (!run) {
      const slot = SLOTS.find((s) => s.key === tab) ?? SLOTS[0];
      run = () => this.run(this.bots().find((b) => b.Id === bot.Id) ?? bot, slot);
      this.runners.set(key, run);
    }
    return run;
  }

  protected async clearAll(): Promise<void> {
    if (!(await this.actions.clearAll())) return;
    this.orders.set([]);
    this.logs.set({});
    await Promise.all([this.reload(), this.reloadOrders()]);
  }

  protected async edited(): Promise<void> {
    this.editing.set(null);
    await this.reload();
  }

  private async reloadStats(): Promise<void> {
    try {
      this.stats.set((await firstValueFrom(this.api.stats(), { defaultValue: {} })) ?? {});
    } catch {
      // The next poll tries again.
    }
  }

  private allOff(botId: number): StrategySettings {
    return {
      BotId: botId,
      ScheduleEnabled: false,
      Default: false,
      Python: false,
      Graph: false,
      Global: false,
    };
  }

  private async loadLog(symbol: string, slot: string): Promise<void> {
    const key = streamKey(symbol, slot);
    const answer = await firstValueFrom(this.api.logs(symbol, slot)).catch(() => null);
    if (answer?.content && !this.logs()[key])
      this.logs.update((all) => ({ ...all, [key]: capLog(answer.content) }));
  }

  protected status(bot: Bot, slot: string) {
    return slotStatus(this.logs()[streamKey(bot.Symbol.Name, slot)] ?? '');
  }

  protected stateText(bot: Bot): string {
    const state = botState(
      bot.Retired,
      this.settings()[bot.Id],
      SLOTS.map((s) => this.status(bot, s.key)),
    );
    return state.key === 'Armed'
      ? this.texts.t('Armed {armed}/{total}', { armed: state.armed, total: state.total })
      : this.texts.t(STATE_LABEL[state.key]);
  }

  protected armed(bot: Bot, flag: (typeof SLOTS)[number]['flag']): boolean {
    return this.settings()[bot.Id]?.[flag] ?? false;
  }

  protected calls(bot: Bot): number {
    return this.stats()[bot.Symbol.Name.toUpperCase()]?.Calls ?? 0;
  }

  protected async toggle(bot: Bot, flag: keyof Omit<StrategySettings, 'BotId'>): Promise<void> {
    const record = { ...(this.settings()[bot.Id] ?? this.allOff(bot.Id)) };
    record[flag] = !record[flag];
    this.settings.update((all) => ({ ...all, [bot.Id]: record }));
    try {
      const saved = await firstValueFrom(this.api.saveSettings(record));
      this.settings.update((all) => ({ ...all, [bot.Id]: saved }));
    } catch {
      this.logNotifyError(this.texts.t('Failed to save scheduling, reverting'));
      const back = await firstValueFrom(this.api.settings(bot.Id)).catch(() => this.allOff(bot.Id));
      this.settings.update((all) => ({ ...all, [bot.Id]: back }));
    }
  }

  /** A slot badge: the run, with the bot's detail showing that slot's log. */
  protected runFromBadge(bot: Bot, slot: (typeof SLOTS)[number]): void {
    this.showTab(bot, slot.key);
    void this.run(bot, slot);
  }

  protected async run(bot: Bot, slot: (typeof SLOTS)[number]): Promise<void> {
    if (!bot.Symbol?.Name) {
      this.logNotifyWarning(this.texts.t('Bot has no symbol'));
      return;
    }
    try {
      await firstValueFrom(this.api.run(bot.Id, bot.Symbol.Name, slot.key));
      this.logNotifyInfo(
        this.texts.t('{strategy} [{symbol}] — queued', {
          strategy: this.texts.t(slot.label),
          symbol: bot.Symbol.Name,
        }),
      );
      setTimeout(() => void this.reloadStats(), 15_000);
    } catch (error) {
      this.logNotifyError(error);
    }
  }

  protected async stop(bot: Bot): Promise<void> {
    try {
      await firstValueFrom(this.api.stop(bot.Id));
    } catch (error) {
      this.logNotifyError(error);
    }
  }

  protected async add(): Promise<void> {
    const symbol = this.newSymbol().trim().toUpperCase();
    if (!symbol) return;
    try {
      await firstValueFrom(this.api.addBot(symbol, this.newTimeframe()));
      this.newSymbol.set('');
      await this.reload();
    } catch (error) {
      this.logNotifyError(error);
    }
  }

  protected async extract(): Promise<void> {
    try {
      await firstValueFrom(this.api.extractOrders());
      this.logNotifyInfo(this.texts.t('Extract Orders job started — refreshing list'));
      setTimeout(() => void this.reloadOrders(), 1500);
    } catch (error) {
      this.logNotifyError(error);
    }
  }

  protected toggleRetired(): void {
    this.retired.update((r) => !r);
    void this.reload();
  }

  /** The forecast screen for a symbol, on the timeframe of the bot trading it. */
  protected openForecast(symbol: string): void {
    const bot = this.bots().find((b) => b.Symbol.Name.toUpperCase() === symbol.toUpperCase());
    void this.router.navigate(['/forecast'], {
      queryParams: { symbol, timeframe: forecastTimeframe(bot?.Timeframe) },
    });
  }
}

import { ChangeDetectionStrategy, Component, DestroyRef, computed, inject, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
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
import { BotLogs } from './bot-logs';
import { BotRowComponent } from './bot-row.component';
import { FleetActions } from './fleet-actions';
import { fleetKpis } from './fleet-kpis';
import { FleetKpisComponent } from './fleet-kpis.component';
import { LogTab, showDetail, toggleDetail } from './log-tabs';
import { OrdersTabComponent } from './orders-tab.component';
import { PromptBarComponent } from './prompt-bar.component';
import { ServiceStatusComponent } from './service-status.component';
import { SLOTS, SlotKey, streamKey } from './bots-logic';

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
    BotRowComponent,
  ],
  providers: [BotsDesk, FleetActions, BotLogs],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './bots.component.html',
  styleUrls: ['../config/screen.css', './bots.component.css'],
})
export class BotsComponent extends SocketPageBase {
  private readonly api = inject(BotsService);
  private readonly texts = inject(I18nService);
  protected readonly desk = inject(BotsDesk);
  protected readonly actions = inject(FleetActions);
  private readonly logs = inject(BotLogs);

  protected readonly tab = signal<ScreenTab>('bots');
  protected readonly timeframes = TIMEFRAMES;
  protected readonly bots = signal<Bot[]>([]);
  protected readonly settings = signal<Record<number, StrategySettings>>({});
  protected readonly orders = signal<BotOrder[]>([]);
  protected readonly stats = signal<SymbolStats>({});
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
      (bot, slot) => this.logs.status(streamKey(bot.Symbol.Name, slot))(),
      this.orders(),
      this.stats(),
    ),
  );
  /** Runs a strategy; kept as one function so the rows' inputs stay the same. */
  protected readonly runSlot = (bot: Bot, slot: SlotKey): Promise<void> =>
    this.run(this.bots().find((b) => b.Id === bot.Id) ?? bot, slot);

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
    this.logs.push({ key, type: envelope.Type, message: envelope.Message ?? '' });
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

  protected toggleRow(bot: Bot): void {
    this.open.update((o) => toggleDetail(o, bot.Id));
  }

  protected showTab(bot: Bot, tab: LogTab): void {
    this.open.update((o) => showDetail(o, bot.Id, tab));
  }

  protected async clearAll(): Promise<void> {
    if (!(await this.actions.clearAll())) return;
    this.orders.set([]);
    this.logs.clearAll();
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
    const answer = await firstValueFrom(this.api.logs(symbol, slot)).catch(() => null);
    if (answer?.content) this.logs.fill(streamKey(symbol, slot), answer.content);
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

  private async run(bot: Bot, slotKey: SlotKey): Promise<void> {
    const slot = SLOTS.find((s) => s.key === slotKey) ?? SLOTS[0];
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
      this.desk.later(() => void this.reloadStats(), 15_000);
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
      this.desk.later(() => void this.reloadOrders(), 1500);
    } catch (error) {
      this.logNotifyError(error);
    }
  }

  protected toggleRetired(): void {
    this.retired.update((r) => !r);
    void this.reload();
  }
}

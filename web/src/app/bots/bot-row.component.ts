import { ChangeDetectionStrategy, Component, computed, inject, input, output } from '@angular/core';
import { Router } from '@angular/router';
import { firstValueFrom } from 'rxjs';
import { ButtonModule } from 'primeng/button';
import { IconComponent } from '../core/icon.component';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { tk } from '../core/i18n/translate';
import { ASSET_CLASS_ICONS, AssetClass, assetClass } from '../trading/trading-rules';
import { BotLogs } from './bot-logs';
import { Bot, BotOrder, BotsService, StrategySettings } from './bots-api';
import { BotsDesk } from './bots-desk';
import { SLOTS, STATE_LABEL, SlotKey, botState, forecastTimeframe, streamKey } from './bots-logic';
import { FleetActions } from './fleet-actions';
import { LOG_TABS, LogTab, afterFrame } from './log-tabs';
import { StrategyLogTabComponent } from './strategy-log-tab.component';
import { TradePlansComponent } from './trade-plan.component';

type Slot = (typeof SLOTS)[number];

/** The shown name of each asset class. */
const ASSET_CLASS_LABEL: Readonly<Record<AssetClass, string>> = {
  metal: tk('Metals'),
  crypto: tk('Crypto'),
  energy: tk('Energy'),
  index: tk('Indices'),
  fx: tk('Forex'),
  other: tk('Other'),
};

/**
 * One bot of the fleet grid with its detail: its own component, so a change of its logs repaints
 * this row and no other.
 */
@Component({
  selector: 'tbody[app-bot-row]',
  imports: [ButtonModule, IconComponent, TPipe, StrategyLogTabComponent, TradePlansComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './bot-row.component.html',
  styleUrls: ['../config/screen.css', './bot-row.component.css'],
})
export class BotRowComponent {
  private readonly logs = inject(BotLogs);
  private readonly api = inject(BotsService);
  private readonly desk = inject(BotsDesk);
  private readonly texts = inject(I18nService);
  private readonly router = inject(Router);
  protected readonly actions = inject(FleetActions);

  readonly bot = input.required<Bot>();
  readonly settings = input<StrategySettings | undefined>();
  /** Today's brain calls of the bot's symbol. */
  readonly calls = input(0);
  /** The open detail tab; none while the row is folded. */
  readonly tab = input<LogTab | undefined>();
  /** Every recommended order; the trade plans pick the symbol's. */
  readonly orders = input<BotOrder[]>([]);
  readonly bots = input<Bot[]>([]);
  /** Runs a strategy of a bot. */
  readonly run = input.required<(bot: Bot, slot: SlotKey) => Promise<void>>();

  readonly expand = output<void>();
  readonly tabShown = output<LogTab>();
  readonly toggled = output<keyof Omit<StrategySettings, 'BotId'>>();
  readonly edit = output<void>();

  protected readonly slots = SLOTS;
  protected readonly logTabs = LOG_TABS;

  private readonly statuses = computed(() => {
    const symbol = this.bot().Symbol.Name;
    return Object.fromEntries(SLOTS.map((s) => [s.key, this.logs.status(streamKey(symbol, s.key))()]));
  });
  protected readonly scheduled = computed(() => this.settings()?.ScheduleEnabled ?? false);
  protected readonly assetClass = computed(() => assetClass(this.bot().Symbol.Name));
  protected readonly icon = computed(() => ASSET_CLASS_ICONS[this.assetClass()]);
  protected readonly assetLabel = computed(() => this.texts.t(ASSET_CLASS_LABEL[this.assetClass()]));
  protected readonly stateText = computed(() => {
    const state = botState(
      this.bot().Retired,
      this.settings(),
      SLOTS.map((s) => this.statuses()[s.key]),
    );
    return state.key === 'Armed'
      ? this.texts.t('Armed {armed}/{total}', { armed: state.armed, total: state.total })
      : this.texts.t(STATE_LABEL[state.key]);
  });

  private readonly runners = new Map<LogTab, () => Promise<void>>();

  protected status(slot: SlotKey): string {
    return this.statuses()[slot] ?? 'none';
  }

  protected armed(slot: Slot): boolean {
    return this.settings()?.[slot.flag] ?? false;
  }

  /** The run of a log tab's strategy, kept per slot so the tab's input stays the same. */
  protected runner(tab: LogTab): (() => Promise<void>) | null {
    if (tab === 'custom') return null;
    let run = this.runners.get(tab);
    if (!run) this.runners.set(tab, (run = () => this.run()(this.bot(), tab)));
    return run;
  }

  /** A slot badge: the run, with the detail showing that slot's log. */
  protected runFromBadge(slot: Slot): void {
    this.tabShown.emit(slot.key);
    // Asked for once the opened detail is on screen, so the click's frame only draws it.
    afterFrame(() => void this.run()(this.bot(), slot.key));
  }

  protected async stop(): Promise<void> {
    try {
      await firstValueFrom(this.api.stop(this.bot().Id));
    } catch (error) {
      this.desk.notifyError(error);
    }
  }

  /** The forecast screen for the symbol, on this bot's timeframe. */
  protected openForecast(): void {
    const bot = this.bot();
    void this.router.navigate(['/forecast'], {
      queryParams: { symbol: bot.Symbol.Name, timeframe: forecastTimeframe(bot.Timeframe) },
    });
  }
}

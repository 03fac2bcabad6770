import { ChangeDetectionStrategy, Component, effect, inject, input, output, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { firstValueFrom } from 'rxjs';
import { ButtonModule } from 'primeng/button';
import { DialogModule } from 'primeng/dialog';
import { ToggleSwitchModule } from 'primeng/toggleswitch';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { Bot, BotsService, StrategySettings } from './bots-api';
import { BotsDesk } from './bots-desk';
import { BOT_TIMEFRAMES, RISK_LEVELS, adviserText, terminalText } from './bot-edit';

const DEFAULT_RISK = 2;

/** The edit dialog of one bot: its trading fields and scheduling, saved or retired. */
@Component({
  selector: 'app-bot-edit-dialog',
  imports: [FormsModule, ButtonModule, DialogModule, ToggleSwitchModule, TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './bot-edit-dialog.component.html',
  styles: `
    .fields {
      display: grid;
      grid-template-columns: 8rem 1fr;
      gap: 0.6rem 0.8rem;
      align-items: center;
    }
    .fields select {
      padding: 0.3rem;
    }
    h4 {
      margin: 1rem 0 0.5rem;
    }
    .muted {
      color: var(--p-text-muted-color, #888);
    }
  `,
})
export class BotEditDialogComponent {
  private readonly api = inject(BotsService);
  private readonly texts = inject(I18nService);
  private readonly desk = inject(BotsDesk);

  /** The bot being edited; the dialog is shown while it is set. */
  readonly bot = input<Bot | null>(null);
  /** Its scheduling record (all off when it could not be read). */
  readonly settings = input<StrategySettings | undefined>(undefined);
  /** The dialog closed without a change. */
  readonly closed = output<void>();
  /** The bot or its scheduling changed; the dialog is closed. */
  readonly changed = output<void>();

  protected readonly timeframes = BOT_TIMEFRAMES;
  protected readonly risks = RISK_LEVELS;
  protected readonly timeframe = signal('H1');
  protected readonly riskBuy = signal(DEFAULT_RISK);
  protected readonly riskSell = signal(DEFAULT_RISK);
  protected readonly lotsByRisk = signal(true);
  protected readonly scheduled = signal(false);
  protected readonly chart = signal(false);
  protected readonly python = signal(false);
  protected readonly graph = signal(false);
  protected readonly busy = signal(false);

  constructor() {
    effect(() => {
      const bot = this.bot();
      if (!bot) return;
      const s = this.settings();
      this.timeframe.set(bot.Timeframe || 'H1');
      this.riskBuy.set(bot.RiskBuy ?? DEFAULT_RISK);
      this.riskSell.set(bot.RiskSell ?? DEFAULT_RISK);
      this.lotsByRisk.set(bot.LotsByRisk ?? true);
      this.scheduled.set(s?.ScheduleEnabled ?? false);
      this.chart.set(s?.Default ?? false);
      this.python.set(s?.Python ?? false);
      this.graph.set(s?.Graph ?? false);
    });
  }

  protected header(): string {
    return this.texts.t('Edit Bot — {symbol}', {
      symbol: this.bot()?.Symbol?.Name || this.texts.t('Unknown'),
    });
  }
  protected adviser(): string {
    const a = adviserText(this.bot()?.Adviser ?? null);
    return a.translate ? this.texts.t(a.text) : a.text;
  }
  protected terminal(): string {
    const a = terminalText(this.bot()?.Adviser ?? null);
    return a.translate ? this.texts.t(a.text) : a.text;
  }

  protected async save(): Promise<void> {
    const bot = this.bot();
    if (!bot || this.busy()) return;
    this.busy.set(true);
    try {
      await firstValueFrom(this.api.updateBot(this.update(bot, bot.Retired)));
      await firstValueFrom(
        this.api.saveSettings({
          BotId: bot.Id,
          ScheduleEnabled: this.scheduled(),
          Default: this.chart(),
          Python: this.python(),
          Graph: this.graph(),
          Global: this.settings()?.Global ?? false,
        }),
      );
      this.desk.notify(this.texts.t('Bot + scheduling updated'), 'success');
      this.changed.emit();
    } catch (error) {
      this.desk.notifyError(error);
    } finally {
      this.busy.set(false);
    }
  }

  protected async retire(): Promise<void> {
    const bot = this.bot();
    if (!bot || this.busy()) return;
    this.busy.set(true);
    try {
      await firstValueFrom(this.api.updateBot(this.update(bot, true)));
      this.desk.notify(this.texts.t('Bot retired'), 'success');
      this.changed.emit();
    } catch (error) {
      this.desk.notifyError(error);
    } finally {
      this.busy.set(false);
    }
  }

  private update(bot: Bot, retired: boolean) {
    return {
      Id: bot.Id,
      Timeframe: this.timeframe(),
      RiskBuy: Number(this.riskBuy()),
      RiskSell: Number(this.riskSell()),
      LotsByRisk: this.lotsByRisk(),
      Retired: retired,
    };
  }
}

import { Injectable, inject } from '@angular/core';
import { firstValueFrom } from 'rxjs';
import { BrainService } from '../core/brain.service';
import { I18nService } from '../core/i18n/i18n.service';
import { Bot, BotsService } from './bots-api';
import { BotsDesk } from './bots-desk';
import { botName } from './bot-edit';
import { elapsedText } from './prompt-logic';

/** The bots toolbar's actions on the whole fleet and the AI memory, each with its notices. */
@Injectable()
export class FleetActions {
  private readonly api = inject(BotsService);
  private readonly brain = inject(BrainService);
  private readonly texts = inject(I18nService);
  private readonly desk = inject(BotsDesk);

  async restartBrain(): Promise<void> {
    this.desk.notify(this.texts.t('Restarting Brain — processing...'));
    try {
      const { answer, tookMs } = await this.desk.brainCall(this.brain.restartBrain());
      if (answer.IsError) {
        this.desk.notify(this.texts.t('Restart error: {error}', { error: answer.Result }), 'error');
        return;
      }
      this.desk.notify(
        this.texts.t('Brain restarted ({elapsed}, {turns} turns)', {
          elapsed: elapsedText(tookMs),
          turns: answer.NumTurns,
        }),
        'success',
      );
    } catch (error) {
      this.desk.notify(this.texts.t('Restart error: {error}', { error: this.desk.message(error) }), 'error');
    }
  }

  /** Clears every log buffer and the recommended orders; true when both went. */
  async clearAll(): Promise<boolean> {
    if (!confirm(this.texts.t('Wipe all bot log caches (Claude responses) and the recommended orders list?')))
      return false;
    try {
      const [logs, orders] = await Promise.all([
        firstValueFrom(this.api.clearLogs()),
        firstValueFrom(this.api.clearOrders()),
      ]);
      this.desk.notify(
        this.texts.t('Cleared {logs} log buffer(s) and {orders} order(s); scheduling disabled', {
          logs,
          orders,
        }),
        'success',
      );
      return true;
    } catch (error) {
      this.desk.notifyError(error);
      return false;
    }
  }

  /** Drops the AI memory of one bot, or of every bot without one. */
  async resetMemory(bot?: Bot): Promise<void> {
    const question = bot
      ? this.texts.t('Reset the AI memory of {bot}?', { bot: botName(bot) })
      : this.texts.t("Drop every bot's cached Claude sessions and last-run digests — next runs start cold?");
    if (!confirm(question)) return;
    try {
      const n = await firstValueFrom(this.api.resetSessions(bot?.Id));
      this.desk.notify(
        bot
          ? this.texts.t('AI memory reset for {bot}: {n} session(s) dropped', { bot: botName(bot), n })
          : this.texts.t('AI memory reset: {n} session(s) dropped', { n }),
        'success',
      );
    } catch (error) {
      this.desk.notifyError(error);
    }
  }
}

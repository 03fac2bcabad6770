import { ChangeDetectionStrategy, Component, computed, inject, input, output, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { firstValueFrom } from 'rxjs';
import { ButtonModule } from 'primeng/button';
import { InputTextModule } from 'primeng/inputtext';
import { BrainService } from '../core/brain.service';
import { EntityType } from '../core/entity-type';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { PropInstance, PropsService } from '../core/props.service';
import type { Bot } from './bots-api';
import { BotsDesk } from './bots-desk';
import {
  QUICK_PROMPTS,
  elapsedText,
  routePrompt,
  savedPrompts,
  withPrompt,
  withoutPrompt,
} from './prompt-logic';

/** The prompt bar: free prompts to the brain, saved and quick prompts, and the screen's notices. */
@Component({
  selector: 'app-prompt-bar',
  imports: [FormsModule, ButtonModule, InputTextModule, TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './prompt-bar.component.html',
  styleUrl: './prompt-bar.component.css',
})
export class PromptBarComponent {
  private readonly brain = inject(BrainService);
  private readonly props = inject(PropsService);
  private readonly texts = inject(I18nService);
  protected readonly desk = inject(BotsDesk);

  /** The loaded bots, whose symbols prompts are routed by. */
  readonly bots = input<readonly Bot[]>([]);
  /** AI calls and turns of the day. */
  readonly calls = input(0);
  readonly turns = input(0);
  /** A prompt went to this bot's custom stream. */
  readonly routed = output<Bot>();

  protected readonly quick = QUICK_PROMPTS;
  protected readonly prompt = signal('');
  protected readonly saved = signal<readonly string[]>([]);
  protected readonly elapsed = computed(() => elapsedText(this.desk.elapsedMs()));
  private instance: PropInstance | null = null;

  constructor() {
    void this.loadSaved();
  }

  private async loadSaved(): Promise<void> {
    try {
      this.instance =
        (await firstValueFrom(this.props.getInstance(EntityType.Bots, 0), { defaultValue: null })) ?? null;
      this.saved.set(savedPrompts(this.instance?.Vals));
    } catch (error) {
      console.error('[Bots] Loading saved prompts failed', error);
    }
  }

  private async storeSaved(list: readonly string[]): Promise<void> {
    this.saved.set(list);
    const base: PropInstance = this.instance ?? { ID: 0, objId: 0, entityType: EntityType.Bots, Vals: '{}' };
    let vals: Record<string, unknown> = {};
    try {
      vals = JSON.parse(base.Vals || '{}') as Record<string, unknown>;
    } catch {
      // An unreadable set is replaced by the prompts alone.
    }
    try {
      const saved = await firstValueFrom(
        this.props.saveInstance({ ...base, Vals: JSON.stringify({ ...vals, prompts: list }) }),
        { defaultValue: null },
      );
      this.instance = (saved as PropInstance | null) ?? {
        ...base,
        Vals: JSON.stringify({ ...vals, prompts: list }),
      };
    } catch (error) {
      this.desk.notifyError(error);
    }
  }

  /** Clearing the box while it holds a saved prompt removes that prompt. */
  protected async clear(): Promise<void> {
    const text = this.prompt();
    this.prompt.set('');
    const list = this.saved();
    if (list.includes(text)) await this.storeSaved(withoutPrompt(list, text));
  }

  protected async send(): Promise<void> {
    const text = this.prompt().trim();
    if (!text) {
      this.desk.notify(this.texts.t('Enter a prompt first'), 'warning', 2000);
      return;
    }
    const list = this.saved();
    const next = withPrompt(list, text);
    if (next !== list) void this.storeSaved(next);

    const route = routePrompt(text, this.bots());
    if (route.bot) {
      this.routed.emit(route.bot);
      this.desk.notify(this.texts.t('Prompt [{symbol}] — processing...', { symbol: route.bot.Symbol.Name }));
    } else {
      this.desk.notify(this.texts.t('Prompt — processing...'));
    }
    try {
      const { answer, tookMs } = await this.desk.brainCall(
        this.brain.send({ Prompt: text, SessionId: null, SymbolKey: route.key }),
      );
      if (answer.IsError) {
        this.desk.notify(this.texts.t('Brain error: {error}', { error: answer.Result }), 'error');
        return;
      }
      this.desk.notify(
        this.texts.t('Prompt done ({elapsed}, {turns} turns, ${cost})', {
          elapsed: elapsedText(tookMs),
          turns: answer.NumTurns,
          cost: (answer.CostUsd ?? 0).toFixed(4),
        }),
        'success',
      );
    } catch (error) {
      this.desk.notify(this.texts.t('Brain error: {error}', { error: this.desk.message(error) }), 'error');
    }
  }
}

import {
  ChangeDetectionStrategy,
  Component,
  computed,
  effect,
  inject,
  input,
  output,
  signal,
} from '@angular/core';
import { FormsModule } from '@angular/forms';
import { ButtonModule } from 'primeng/button';
import { DialogModule } from 'primeng/dialog';
import { firstValueFrom } from 'rxjs';
import { errorMessage } from '../core/api-error';
import { I18nService } from '../core/i18n/i18n.service';
import { engineSentence } from '../core/i18n/engine-messages';
import { TPipe } from '../core/i18n/pipes';
import { tk } from '../core/i18n/translate';
import { NotifyService } from '../core/notify.service';
import { PortfolioCryptoService } from './portfolio-api';
import { RebalanceSettings } from './portfolio-types';
import { hasSuggestedTargets, planText } from './rebalance-plan';
import { RebalancePlanViewComponent } from './rebalance-plan-view.component';
import { RebalancePlan, RebalanceReply, StrategyVerdict } from './rebalance-types';
import { clampSetting, SETTING_FIELDS, SettingField, settingsProblem } from './rebalance-form';

/** The rebalancing plan with its settings, and the strategy verdicts it is checked against. */
@Component({
  selector: 'app-rebalance-dialog',
  imports: [FormsModule, ButtonModule, DialogModule, TPipe, RebalancePlanViewComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './rebalance-dialog.component.html',
  styleUrl: './portfolio-dialogs.css',
})
export class RebalanceDialogComponent {
  private readonly api = inject(PortfolioCryptoService);
  private readonly notify = inject(NotifyService);
  private readonly i18n = inject(I18nService);

  /** Whether the dialog is open. */
  readonly open = input(false);
  readonly closed = output<void>();
  /** Targets were saved, so the portfolio's drift changed. */
  readonly targetsSaved = output<void>();

  protected readonly fields = SETTING_FIELDS;
  protected readonly loading = signal(false);
  protected readonly planMessage = signal('');
  protected readonly verdictsMessage = signal('');
  protected readonly loaded = signal<RebalanceSettings | null>(null);
  protected readonly form = signal<RebalanceSettings | null>(null);
  protected readonly saving = signal(false);
  protected readonly plan = signal<RebalancePlan | null>(null);
  protected readonly verdicts = signal<readonly StrategyVerdict[]>([]);
  protected readonly applying = signal(false);
  protected readonly suggested = computed(() => hasSuggestedTargets(this.plan()));

  constructor() {
    effect(() => {
      if (this.open()) void this.load();
    });
  }

  private async load(): Promise<void> {
    this.loading.set(true);
    await Promise.all([this.loadPlan(), this.loadSettings(), this.loadVerdicts()]);
    this.loading.set(false);
  }

  private async loadPlan(): Promise<void> {
    try {
      const plan = await firstValueFrom(this.api.rebalancePlan());
      this.plan.set(plan && Array.isArray(plan.Rows) ? plan : null);
      this.planMessage.set(this.plan() ? '' : this.i18n.t('Rebalance plan request returned no data'));
    } catch (e) {
      this.plan.set(null);
      this.planMessage.set(errorMessage(e));
    }
  }

  private async loadVerdicts(): Promise<void> {
    try {
      const verdicts = await firstValueFrom(this.api.strategies());
      this.verdicts.set(Array.isArray(verdicts) ? verdicts : []);
      this.verdictsMessage.set('');
    } catch (e) {
      // Verdicts fail quietly: the previous ones stay, the sentence stands in the dialog.
      console.warn('[Portfolio] Strategy verdicts:', errorMessage(e));
      this.verdictsMessage.set(errorMessage(e));
    }
  }

  private async loadSettings(): Promise<void> {
    try {
      const s = await firstValueFrom(this.api.rebalanceSettings());
      this.loaded.set(s);
      this.form.set({ ...s });
    } catch (e) {
      console.warn('[Portfolio] Rebalance settings:', errorMessage(e));
    }
  }

  protected value(field: SettingField): number {
    return this.form()?.[field.key] ?? 0;
  }

  protected setValue(field: SettingField, typed: unknown): void {
    const current = this.form();
    if (!current) return;
    const v = clampSetting(field, Number(typed), current[field.key]);
    this.form.set({ ...current, [field.key]: v });
  }

  protected setAuto(auto: boolean): void {
    const current = this.form();
    if (current) this.form.set({ ...current, GoldStableWeightAuto: auto });
  }

  protected reset(): void {
    const s = this.loaded();
    if (s) this.form.set({ ...s });
  }

  protected async save(): Promise<void> {
    const s = this.form();
    if (!s) return;
    const problem = settingsProblem(s);
    if (problem) {
      const names = { below: this.i18n.t('BTC season below'), above: this.i18n.t('Alt season above') };
      this.notify.showToast(this.i18n.t(problem, names), 'warning', 5000);
      return;
    }
    this.saving.set(true);
    try {
      const saved = await firstValueFrom(this.api.saveRebalanceSettings(s));
      this.loaded.set(saved);
      this.form.set({ ...saved });
      this.notify.showToast(this.i18n.t('Plan settings saved'), 'success');
      await this.loadPlan();
    } catch (e) {
      this.notify.showError(e, this.i18n.t('The plan settings could not be saved'));
    } finally {
      this.saving.set(false);
    }
  }

  private replyText(reply: RebalanceReply | null, fallback: string): string {
    if (reply?.Code) {
      const text = engineSentence(reply.Code, reply.Params ?? {}, (k, p) => this.i18n.t(k, p));
      if (text) return text;
    }
    return reply?.Message?.trim() || this.i18n.t(fallback);
  }

  protected async applySuggested(): Promise<void> {
    this.applying.set(true);
    try {
      const reply = await firstValueFrom(this.api.applySuggestedTargets());
      this.notify.showToast(this.replyText(reply, tk('Targets saved')), 'success');
      this.targetsSaved.emit();
      await this.loadPlan();
    } catch (e) {
      this.notify.showError(e, this.i18n.t('The suggested targets could not be saved'));
    } finally {
      this.applying.set(false);
    }
  }

  protected async runStrategies(): Promise<void> {
    try {
      const reply = await firstValueFrom(this.api.runStrategies());
      if (reply?.Queued) this.notify.showToast(this.i18n.t('H4 analysis queued'), 'success');
      // The engine's own busy sentence is shown in the user's language; any other as sent.
      else {
        const busy = tk('H4 analysis already running');
        const text = reply?.Message && reply.Message !== busy ? reply.Message : this.i18n.t(busy);
        this.notify.showToast(text, 'info');
      }
    } catch (e) {
      this.notify.showError(e);
    }
  }

  protected async copyPlan(): Promise<void> {
    const plan = this.plan();
    if (!plan) return;
    try {
      await navigator.clipboard.writeText(planText(plan));
      this.notify.showToast(this.i18n.t('Rebalance orders copied to clipboard!'), 'success');
    } catch {
      this.notify.showToast(this.i18n.t('Failed to copy to clipboard'), 'warning', 2000);
    }
  }
}

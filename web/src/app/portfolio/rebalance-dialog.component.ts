import { ChangeDetectionStrategy, Component, effect, inject, input, output, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { ButtonModule } from 'primeng/button';
import { DialogModule } from 'primeng/dialog';
import { firstValueFrom } from 'rxjs';
import { errorMessage } from '../core/api-error';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { NotifyService } from '../core/notify.service';
import { PortfolioCryptoService } from './portfolio-api';
import { RebalanceSettings } from './portfolio-types';
import { clampSetting, SETTING_FIELDS, SettingField } from './rebalance-form';

/** The rebalancing plan with its settings, and the strategy verdicts it is checked against. */
@Component({
  selector: 'app-rebalance-dialog',
  imports: [FormsModule, ButtonModule, DialogModule, TPipe],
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

  protected readonly fields = SETTING_FIELDS;
  protected readonly loading = signal(false);
  protected readonly planMessage = signal('');
  protected readonly verdictsMessage = signal('');
  protected readonly loaded = signal<RebalanceSettings | null>(null);
  protected readonly form = signal<RebalanceSettings | null>(null);
  protected readonly saving = signal(false);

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
      this.planMessage.set(plan ? '' : this.i18n.t('Rebalance plan request returned no data'));
    } catch (e) {
      this.planMessage.set(errorMessage(e));
    }
  }

  private async loadVerdicts(): Promise<void> {
    try {
      await firstValueFrom(this.api.strategies());
      this.verdictsMessage.set('');
    } catch (e) {
      // Verdicts fail quietly: the sentence stands in the dialog, no toast.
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
}

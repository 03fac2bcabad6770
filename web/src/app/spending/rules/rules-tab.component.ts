import { ChangeDetectionStrategy, Component, computed, inject, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { firstValueFrom } from 'rxjs';
import { I18nService } from '../../core/i18n/i18n.service';
import { TPipe } from '../../core/i18n/pipes';
import { NotifyService } from '../../core/notify.service';
import { SpendingApiService } from '../spending-api';
import { categoryOptions } from '../spending-logic';
import { SpendingCategory } from '../spending-types';
import { CategorisationRule, StatementImportApiService } from '../import/import-api';
import { movedOrder, newRule, OP_LABELS, ruleProblem, ruleToSave, sortedRules } from './rules-logic';

/** The ordered categorisation rules: the first that matches a transaction sets its category or payee. */
@Component({
  selector: 'app-rules-tab',
  imports: [FormsModule, TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  styleUrls: ['../spending-forms.css'],
  templateUrl: './rules-tab.component.html',
  styles: `
    .rules-tab {
      display: grid;
      gap: 0.75rem;
    }
    .lead {
      margin: 0;
      opacity: 0.8;
    }
    .editor {
      display: flex;
      flex-wrap: wrap;
      gap: 0.75rem;
      align-items: end;
      border: 1px solid var(--app-border);
      border-radius: 8px;
      padding: 0.75rem;
    }
    .editor label {
      display: grid;
      gap: 0.2rem;
      font-size: 0.85rem;
    }
    .editor label.check {
      display: flex;
      align-items: center;
    }
    table {
      width: 100%;
      border-collapse: collapse;
      font-size: 0.9rem;
    }
    th,
    td {
      text-align: left;
      padding: 0.3rem 0.5rem;
      border-bottom: 1px solid var(--app-border);
    }
    .inactive td {
      opacity: 0.5;
    }
    .swatch {
      width: 0.8rem;
      height: 0.8rem;
      border-radius: 50%;
      display: inline-block;
      margin-right: 0.3rem;
    }
  `,
})
export class RulesTabComponent {
  private readonly spending = inject(SpendingApiService);
  private readonly api = inject(StatementImportApiService);
  private readonly notify = inject(NotifyService);
  private readonly i18n = inject(I18nService);

  protected readonly opLabels = OP_LABELS;
  protected readonly ops = Object.keys(OP_LABELS) as CategorisationRule['Op'][];
  protected readonly rules = signal<CategorisationRule[]>([]);
  protected readonly categories = signal<SpendingCategory[]>([]);
  protected readonly options = computed(() => categoryOptions(this.categories(), (k) => this.i18n.t(k)));
  protected readonly edited = signal<CategorisationRule | null>(null);

  constructor() {
    void this.loadCategories();
    void this.load();
  }

  private async loadCategories(): Promise<void> {
    try {
      this.categories.set(
        (await firstValueFrom(this.spending.categories(false), { defaultValue: [] })) ?? [],
      );
    } catch (error) {
      this.notify.showError(error, this.i18n.t('Loading categories failed'));
    }
  }

  private async load(): Promise<void> {
    try {
      this.rules.set(sortedRules((await firstValueFrom(this.api.rules(), { defaultValue: [] })) ?? []));
    } catch (error) {
      this.notify.showError(error, this.i18n.t('Loading rules failed'));
    }
  }

  protected category(id: number | null) {
    return this.options().find((o) => o.Id === id) ?? null;
  }

  protected startNew(): void {
    this.edited.set(newRule(this.rules()));
  }

  protected startEdit(rule: CategorisationRule): void {
    this.edited.set({ ...rule });
  }

  protected patch(change: Partial<CategorisationRule>): void {
    this.edited.update((r) => (r ? { ...r, ...change } : r));
  }

  protected async save(): Promise<void> {
    const rule = this.edited();
    if (!rule) return;
    const problem = ruleProblem(rule);
    if (problem) return this.notify.showToast(this.i18n.t(problem), 'error');
    try {
      await firstValueFrom(this.api.saveRule(ruleToSave(rule)));
      this.notify.showToast(this.i18n.t('Rule saved'), 'success');
      this.edited.set(null);
      await this.load();
    } catch (error) {
      this.notify.showError(error, this.i18n.t('Saving the rule failed'));
    }
  }

  protected async remove(rule: CategorisationRule): Promise<void> {
    if (!confirm(this.i18n.t('Delete this rule?'))) return;
    try {
      await firstValueFrom(this.api.deleteRule(rule.Id));
      this.notify.showToast(this.i18n.t('Deleted'), 'success');
      await this.load();
    } catch (error) {
      this.notify.showError(error, this.i18n.t('Deleting failed'));
    }
  }

  protected canMove(rule: CategorisationRule, step: -1 | 1): boolean {
    return movedOrder(this.rules(), rule.Id, step) !== null;
  }

  protected async move(rule: CategorisationRule, step: -1 | 1): Promise<void> {
    const order = movedOrder(this.rules(), rule.Id, step);
    if (!order) return;
    try {
      const answer = await firstValueFrom(this.api.reorderRules(order), { defaultValue: [] });
      if (answer?.length) this.rules.set(sortedRules(answer));
    } catch (error) {
      this.notify.showError(error, this.i18n.t('Reordering failed'));
      await this.load();
    }
  }
}

import { ChangeDetectionStrategy, Component, computed, inject, input, output, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { DialogModule } from 'primeng/dialog';
import { firstValueFrom } from 'rxjs';
import { I18nService } from '../../core/i18n/i18n.service';
import { TPipe } from '../../core/i18n/pipes';
import { NotifyService } from '../../core/notify.service';
import { ledgerErrorText } from '../engine-sentences';
import { LAST_ACCOUNT_KEY } from '../quick-add-form';
import { SpendingApiService } from '../spending-api';
import { CategoryOption } from '../spending-logic';
import { Frequency, RecurringItem, SpendingAccount } from '../spending-types';
import { draftOf, draftProblem, FREQUENCY_TEXT, newDraft, RecurringDraft, saveBody } from './recurring-logic';

/** The editor of one mandatory expense, in a dialog. */
@Component({
  selector: 'app-recurring-editor',
  imports: [FormsModule, DialogModule, TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  styleUrls: ['../spending-forms.css'],
  template: `
    <p-dialog
      [visible]="true"
      (visibleChange)="!$event && closed.emit()"
      [header]="(item() ? 'Edit' : 'Add') | t"
      [modal]="true"
      [draggable]="false"
      [style]="{ width: '560px' }"
      appendTo="body"
    >
      <form class="grid" data-test="recurring-editor" (ngSubmit)="save()" novalidate>
        @let d = draft();
        <label class="wide"
          >{{ 'Name' | t }}
          <input
            name="payee"
            data-test="rec-name"
            [placeholder]="'e.g. Google One' | t"
            [ngModel]="d.Payee"
            (ngModelChange)="patch({ Payee: $event })"
        /></label>
        <label
          >{{ 'Price' | t }}
          <input
            name="amount"
            inputmode="decimal"
            data-test="rec-price"
            [ngModel]="d.Amount"
            (ngModelChange)="patch({ Amount: $event })"
        /></label>
        <label
          >{{ 'Account' | t }}
          <select
            name="account"
            data-test="rec-account"
            [ngModel]="d.AccountId"
            (ngModelChange)="patch({ AccountId: $event })"
          >
            @for (a of accounts(); track a.Id) {
              <option [ngValue]="a.Id">{{ a.WalletName }} / {{ a.Name }} ({{ a.Currency }})</option>
            }
          </select></label
        >
        <label class="wide"
          >{{ 'Category' | t }}
          <select
            name="category"
            data-test="rec-category"
            [ngModel]="d.CategoryId"
            (ngModelChange)="patch({ CategoryId: $event })"
          >
            <option [ngValue]="null">{{ '(Other)' | t }}</option>
            @for (o of options(); track o.Id) {
              <option [ngValue]="o.Id">{{ o.Label }}</option>
            }
          </select></label
        >
        <label
          >{{ 'Every' | t }}
          <input
            name="interval"
            type="number"
            min="1"
            data-test="rec-interval"
            [ngModel]="d.Interval"
            (ngModelChange)="patch({ Interval: $event ?? '' })"
        /></label>
        <label
          >{{ 'Period' | t }}
          <select
            name="frequency"
            data-test="rec-frequency"
            [ngModel]="d.Frequency"
            (ngModelChange)="patch({ Frequency: $event })"
          >
            @for (f of frequencies; track f) {
              <option [ngValue]="f">{{ frequencyText[f] | t }}</option>
            }
          </select></label
        >
        @if (monthly()) {
          <label
            >{{ 'Payment day' | t }}
            <input
              name="day"
              type="number"
              min="1"
              max="31"
              data-test="rec-day"
              [ngModel]="d.Day"
              (ngModelChange)="patch({ Day: $event ?? '' })"
            />
            <small>{{ 'Day of the month; 29–31 fall on the last day of shorter months' | t }}</small></label
          >
        } @else {
          <label
            >{{ 'First payment' | t }}
            <input
              name="start"
              type="date"
              data-test="rec-start"
              [ngModel]="d.StartOn"
              (ngModelChange)="patch({ StartOn: $event ?? '' })"
          /></label>
        }
        <label
          >{{ 'End' | t }}
          <input
            name="end"
            type="date"
            data-test="rec-end"
            [ngModel]="d.EndOn"
            (ngModelChange)="patch({ EndOn: $event || null })"
        /></label>
        <label
          >{{ 'Remind days before' | t }}
          <input
            name="remind"
            type="number"
            min="0"
            data-test="rec-remind"
            [ngModel]="d.RemindDaysBefore"
            (ngModelChange)="patch({ RemindDaysBefore: $event ?? '' })"
        /></label>
        <label class="check wide"
          ><input
            type="checkbox"
            name="autopost"
            data-test="rec-autopost"
            [ngModel]="d.AutoPost"
            (ngModelChange)="patch({ AutoPost: $event })"
          />
          {{ 'Auto-post' | t }}
          <small>{{
            'Book automatically on the due date instead of asking for confirmation' | t
          }}</small></label
        >
        <label class="check wide"
          ><input
            type="checkbox"
            name="active"
            data-test="rec-active"
            [ngModel]="d.Active"
            (ngModelChange)="patch({ Active: $event })"
          />
          {{ 'Active' | t }}</label
        >
        <div class="buttons wide">
          <button type="button" (click)="closed.emit()">{{ 'Cancel' | t }}</button>
          <button type="submit" data-test="rec-save" [disabled]="busy()">{{ 'Save' | t }}</button>
        </div>
      </form>
    </p-dialog>
  `,
  styles: `
    .grid {
      display: grid;
      grid-template-columns: 1fr 1fr;
      gap: 0.7rem 1rem;
    }
    label {
      display: grid;
      gap: 0.25rem;
      font-size: 0.9rem;
    }
    label.check {
      display: flex;
      flex-wrap: wrap;
      align-items: center;
      gap: 0.4rem;
    }
    .wide {
      grid-column: 1 / -1;
    }
    small {
      color: var(--app-muted, #6c757d);
      font-size: 0.78rem;
      flex-basis: 100%;
    }
    .buttons {
      display: flex;
      justify-content: end;
      gap: 0.5rem;
    }
  `,
})
export class RecurringEditorComponent {
  private readonly api = inject(SpendingApiService);
  private readonly notify = inject(NotifyService);
  private readonly i18n = inject(I18nService);

  /** The item to edit; null starts a new one. */
  readonly item = input<RecurringItem | null>(null);
  readonly accounts = input<SpendingAccount[]>([]);
  /** The expense categories to choose from. */
  readonly options = input<CategoryOption[]>([]);
  readonly saved = output<void>();
  readonly closed = output<void>();

  protected readonly frequencies = [Frequency.Day, Frequency.Week, Frequency.Month, Frequency.Year];
  protected readonly frequencyText = FREQUENCY_TEXT;
  protected readonly busy = signal(false);
  private readonly edits = signal<Partial<RecurringDraft>>({});
  private readonly initial = computed(() => {
    const item = this.item();
    return item ? draftOf(item) : newDraft(this.accounts(), localStorage.getItem(LAST_ACCOUNT_KEY));
  });
  protected readonly draft = computed<RecurringDraft>(() => ({ ...this.initial(), ...this.edits() }));
  protected readonly monthly = computed(() => Number(this.draft().Frequency) === Frequency.Month);

  protected patch(change: Partial<RecurringDraft>): void {
    this.edits.update((e) => ({ ...e, ...change }));
  }

  protected async save(): Promise<void> {
    if (this.busy()) return;
    const draft = this.draft();
    const problem = draftProblem(draft, this.item());
    if (problem) {
      this.notify.showToast(this.i18n.t(problem), 'warning');
      return;
    }
    this.busy.set(true);
    try {
      await firstValueFrom(this.api.saveRecurring(saveBody(draft, this.item())), { defaultValue: null });
      this.notify.showToast(this.i18n.t('Saved'), 'success');
      this.saved.emit();
    } catch (error) {
      this.notify.showError(
        ledgerErrorText(error, (k, p) => this.i18n.t(k, p)),
        this.i18n.t('Saving failed'),
      );
    } finally {
      this.busy.set(false);
    }
  }
}

import { ChangeDetectionStrategy, Component, effect, inject, input, output, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { ButtonModule } from 'primeng/button';
import { CheckboxModule } from 'primeng/checkbox';
import { DialogModule } from 'primeng/dialog';
import { InputTextModule } from 'primeng/inputtext';
import { TextareaModule } from 'primeng/textarea';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { CalendarEvent, EventType, Importance } from './events-api';
import { IMPORTANCE_LABELS, localInputValue, utcFromLocalInput } from './events-logic';

/** The event being edited: `Id` 0 for a new one. */
export type EventDraft = CalendarEvent;

/** Adds, edits or deletes one event. */
@Component({
  selector: 'app-event-dialog',
  imports: [FormsModule, ButtonModule, CheckboxModule, DialogModule, InputTextModule, TextareaModule, TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <p-dialog
      [visible]="!!event()"
      (visibleChange)="!$event && closed.emit()"
      [header]="(event()?.Id ? 'Edit Event' : 'Add Event') | t"
      [modal]="true"
      [draggable]="false"
      [style]="{ width: '440px' }"
      appendTo="body"
    >
      <div class="form" data-test="event-dialog">
        <label for="event-name">{{ 'Name' | t }}</label>
        <input id="event-name" pInputText [(ngModel)]="name" data-test="event-name" />
        <label for="event-time">{{ 'Time' | t }}</label>
        <input id="event-time" pInputText type="datetime-local" [(ngModel)]="time" data-test="event-time" />
        <label for="event-type">{{ 'Type' | t }}</label>
        <select id="event-type" class="p-inputtext" [(ngModel)]="typ" data-test="event-type">
          @for (t of types(); track t.Id) {
            <option [ngValue]="t.Id">{{ builtIn(t) ? (t.Name | t) : t.Name }}</option>
          }
        </select>
        <label for="event-importance">{{ 'Importance' | t }}</label>
        <select
          id="event-importance"
          class="p-inputtext"
          [(ngModel)]="importance"
          data-test="event-importance"
        >
          @for (level of levels; track level) {
            <option [ngValue]="level">{{ importanceLabels[level] | t }}</option>
          }
        </select>
        <label class="inline">
          <p-checkbox [binary]="true" [(ngModel)]="raised" inputId="event-raised" />
          <span>{{ 'Raised' | t }}</span>
        </label>
        <label for="event-params">{{ 'Parameters' | t }}</label>
        <textarea
          id="event-params"
          pTextarea
          rows="3"
          [(ngModel)]="params"
          data-test="event-params"
        ></textarea>
        @if (problem()) {
          <small class="problem" data-test="event-problem">{{ problem() }}</small>
        }
      </div>
      <ng-template #footer>
        @if (event()?.Id) {
          <p-button
            severity="danger"
            [text]="true"
            [label]="'Delete' | t"
            (onClick)="remove.emit(event()!)"
            data-test="event-delete"
          />
        }
        <p-button severity="secondary" [text]="true" [label]="'Cancel' | t" (onClick)="closed.emit()" />
        <p-button [label]="'Save' | t" [disabled]="busy()" (onClick)="submit()" data-test="event-save" />
      </ng-template>
    </p-dialog>
  `,
  styleUrl: './events-dialogs.css',
})
export class EventDialogComponent {
  private readonly i18n = inject(I18nService);

  /** The event to edit, or null to hide the dialog. */
  readonly event = input<EventDraft | null>(null);
  /** The types offered. */
  readonly types = input<readonly EventType[]>([]);
  /** Whether a save is under way. */
  readonly busy = input(false);
  /** The filled-in event. */
  readonly save = output<EventDraft>();
  /** The event to delete. */
  readonly remove = output<EventDraft>();
  readonly closed = output<void>();

  protected readonly levels: Importance[] = [1, 2, 3];
  protected readonly importanceLabels = IMPORTANCE_LABELS;
  protected name = '';
  protected time = '';
  protected typ = 0;
  protected importance: Importance = 1;
  protected raised = false;
  protected params = '';
  protected readonly problem = signal('');

  constructor() {
    effect(() => {
      const e = this.event();
      if (!e) return;
      this.name = e.Name;
      this.time = localInputValue(new Date(e.Happentime));
      this.typ = e.Typ;
      this.importance = e.Importance;
      this.raised = e.Raised;
      this.params = e.Params;
      this.problem.set('');
    });
  }

  protected builtIn(t: EventType): boolean {
    return t.Id <= 1 && !t.Description;
  }

  protected submit(): void {
    const e = this.event();
    if (!e) return;
    if (!this.name.trim()) return this.problem.set(this.i18n.t('Enter a name.'));
    const when = utcFromLocalInput(this.time);
    if (!when) return this.problem.set(this.i18n.t('Choose the day and time of the event.'));
    this.problem.set('');
    this.save.emit({
      ...e,
      Name: this.name.trim(),
      Happentime: when,
      Typ: Number(this.typ),
      Importance: this.importance,
      Raised: this.raised,
      Params: this.params,
    });
  }
}

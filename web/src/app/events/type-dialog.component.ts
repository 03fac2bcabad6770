import { ChangeDetectionStrategy, Component, effect, inject, input, output, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { ButtonModule } from 'primeng/button';
import { CheckboxModule } from 'primeng/checkbox';
import { DialogModule } from 'primeng/dialog';
import { InputTextModule } from 'primeng/inputtext';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { EventType } from './events-api';
import { PRESET_COLORS } from './events-logic';

/** Adds, edits, retires or deletes one event type. */
@Component({
  selector: 'app-type-dialog',
  imports: [FormsModule, ButtonModule, CheckboxModule, DialogModule, InputTextModule, TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <p-dialog
      [visible]="!!type()"
      (visibleChange)="!$event && closed.emit()"
      [header]="(type()?.Id ? 'Edit Event Type' : 'Add Event Type') | t"
      [modal]="true"
      [draggable]="false"
      [style]="{ width: '420px' }"
      appendTo="body"
    >
      <div class="form" data-test="type-dialog">
        <label for="type-name">{{ 'Name' | t }}</label>
        <input id="type-name" pInputText [(ngModel)]="name" data-test="type-name" />
        <label>{{ 'Colour' | t }}</label>
        <div class="swatches">
          @for (c of presets; track c) {
            <button
              type="button"
              class="swatch"
              [class.active]="c === color()"
              [style.background]="c"
              [attr.aria-label]="c"
              (click)="color.set(c)"
            ></button>
          }
          <input
            type="color"
            class="swatch swatch--own"
            [ngModel]="color()"
            (ngModelChange)="color.set($event)"
          />
        </div>
        <label for="type-description">{{ 'Description' | t }}</label>
        <input id="type-description" pInputText [(ngModel)]="description" />
        @if (type()?.Id) {
          <label class="inline">
            <p-checkbox [binary]="true" [(ngModel)]="retired" inputId="type-retired" />
            <span>{{ 'Retired' | t }}</span>
          </label>
        }
        @if (problem()) {
          <small class="problem">{{ problem() }}</small>
        }
      </div>
      <ng-template #footer>
        @if (type()?.Id) {
          <p-button
            severity="danger"
            [text]="true"
            [label]="'Delete' | t"
            (onClick)="remove.emit(type()!)"
            data-test="type-delete"
          />
        }
        <p-button severity="secondary" [text]="true" [label]="'Cancel' | t" (onClick)="closed.emit()" />
        <p-button [label]="'Save' | t" [disabled]="busy()" (onClick)="submit()" data-test="type-save" />
      </ng-template>
    </p-dialog>
  `,
  styleUrl: './events-dialogs.css',
})
export class TypeDialogComponent {
  private readonly i18n = inject(I18nService);

  /** The type to edit (`Id` 0 for a new one), or null to hide the dialog. */
  readonly type = input<EventType | null>(null);
  readonly busy = input(false);
  readonly save = output<EventType>();
  readonly remove = output<EventType>();
  readonly closed = output<void>();

  protected readonly presets = PRESET_COLORS;
  protected readonly color = signal('');
  protected name = '';
  protected description = '';
  protected retired = false;
  protected readonly problem = signal('');

  constructor() {
    effect(() => {
      const t = this.type();
      if (!t) return;
      this.name = t.Name;
      this.color.set(t.Color);
      this.description = t.Description;
      this.retired = t.Retired;
      this.problem.set('');
    });
  }

  protected submit(): void {
    const t = this.type();
    if (!t) return;
    if (!this.name.trim()) return this.problem.set(this.i18n.t('Enter a name.'));
    this.save.emit({
      ...t,
      Name: this.name.trim(),
      Color: this.color(),
      Description: this.description.trim(),
      Retired: this.retired,
    });
  }
}

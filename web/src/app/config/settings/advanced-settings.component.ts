import { ChangeDetectionStrategy, Component, inject, input, output, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { firstValueFrom } from 'rxjs';
import { ButtonModule } from 'primeng/button';
import { InputTextModule } from 'primeng/inputtext';
import { EntitiesService } from '../../core/entities.service';
import { EntityType } from '../../core/entity-type';
import { I18nService } from '../../core/i18n/i18n.service';
import { TPipe } from '../../core/i18n/pipes';
import { NotifyService } from '../../core/notify.service';
import { SettingsService } from '../../core/settings.service';
import { AdvancedRow, SECRET_MASK, advancedNameProblem } from './settings-logic';

/** Values longer than this are cut in the list. */
const MAX_SHOWN_VALUE = 4000;

/** Every raw settings row, and adding one. */
@Component({
  selector: 'app-advanced-settings',
  imports: [FormsModule, ButtonModule, InputTextModule, TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <div class="card advanced">
      <table class="grid">
        <thead>
          <tr>
            <th>{{ 'Name' | t }}</th>
            <th>{{ 'Value' | t }}</th>
            <th></th>
          </tr>
        </thead>
        <tbody>
          @for (row of rows(); track row.Propertyname) {
            <tr>
              <td class="mono">{{ row.Propertyname }}</td>
              <td class="mono value">{{ shown(row) }}</td>
              <td>
                @if (row.Value === mask) {
                  <p-button size="small" [text]="true" [label]="'Show' | t" (onClick)="reveal(row)" />
                  <p-button size="small" [text]="true" [label]="'Copy' | t" (onClick)="copy(row)" />
                }
              </td>
            </tr>
          }
        </tbody>
      </table>
      <h3>{{ 'Add setting' | t }}</h3>
      <div class="add">
        <input pInputText [placeholder]="'Name' | t" [ngModel]="name()" (ngModelChange)="name.set($event)" />
        <input
          pInputText
          [placeholder]="'Value' | t"
          [ngModel]="value()"
          (ngModelChange)="value.set($event)"
        />
        <input
          pInputText
          [placeholder]="'Description' | t"
          [ngModel]="description()"
          (ngModelChange)="description.set($event)"
        />
        <p-button [label]="'Add setting' | t" (onClick)="add()" />
      </div>
      @if (error()) {
        <small class="field-error">{{ error() }}</small>
      }
    </div>
  `,
  styleUrls: ['../screen.css'],
  styles: `
    .card {
      margin-bottom: 1rem;
    }
    .value {
      max-width: 520px;
      overflow-wrap: anywhere;
    }
    .add {
      display: flex;
      flex-wrap: wrap;
      gap: 0.5rem;
    }
  `,
})
export class AdvancedSettingsComponent {
  private readonly settings = inject(SettingsService);
  private readonly entities = inject(EntitiesService);
  private readonly notify = inject(NotifyService);
  private readonly i18n = inject(I18nService);

  /** The raw rows. */
  readonly rows = input<AdvancedRow[]>([]);
  /** Keys the schema already owns (reserved for new rows). */
  readonly schemaKeys = input<string[]>([]);
  /** Fired after a row was added. */
  readonly changed = output<void>();

  protected readonly mask = SECRET_MASK;
  protected readonly name = signal('');
  protected readonly value = signal('');
  protected readonly description = signal('');
  protected readonly error = signal<string | null>(null);
  private readonly revealed = signal<Record<string, string>>({});

  protected shown(row: AdvancedRow): string {
    const text = this.revealed()[row.Propertyname] ?? row.Value ?? '';
    return text.length > MAX_SHOWN_VALUE ? text.slice(0, MAX_SHOWN_VALUE) + '…' : text;
  }

  private async clearValue(row: AdvancedRow): Promise<string | null> {
    const known = this.revealed()[row.Propertyname];
    if (known !== undefined) return known;
    try {
      const reply = await firstValueFrom(this.settings.reveal(row.Propertyname));
      const value = reply?.Value ?? '';
      this.revealed.update((r) => ({ ...r, [row.Propertyname]: value }));
      return value;
    } catch (error) {
      this.notify.showError(error, this.i18n.t('Failed to reveal value'));
      return null;
    }
  }

  protected async reveal(row: AdvancedRow): Promise<void> {
    await this.clearValue(row);
  }

  protected async copy(row: AdvancedRow): Promise<void> {
    const value = await this.clearValue(row);
    if (value === null) return;
    try {
      await navigator.clipboard.writeText(value);
      this.notify.showToast(this.i18n.t('Copied to clipboard'), 'success');
    } catch {
      this.notify.showToast(this.i18n.t('Copy failed'), 'error');
    }
  }

  protected async add(): Promise<void> {
    const name = this.name().trim();
    const problem = advancedNameProblem(
      name,
      this.rows().map((r) => r.Propertyname),
      this.schemaKeys(),
    );
    if (problem) {
      this.error.set(this.i18n.t(problem.key, problem.params));
      return;
    }
    this.error.set(null);
    try {
      await firstValueFrom(
        this.entities.insert(EntityType.Settings, {
          Propertyname: name,
          Value: this.value(),
          Description: this.description(),
        }),
      );
      this.notify.showToast(this.i18n.t('Setting {name} added', { name }), 'success');
      this.name.set('');
      this.value.set('');
      this.description.set('');
      this.changed.emit();
    } catch (error) {
      this.notify.showError(error, this.i18n.t('Failed to add setting'));
    }
  }
}

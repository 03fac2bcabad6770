import { ChangeDetectionStrategy, Component, computed, inject, input, output } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { I18nService } from '../../core/i18n/i18n.service';
import { TPipe } from '../../core/i18n/pipes';
import type { ImportProfile, MappedField } from './import-api';
import {
  columnChoices,
  DATE_FORMATS,
  DELIMITERS,
  delimiterLabel,
  FIELD_LABELS,
  mappedFields,
  remapColumns,
} from './import-logic';

/** The column mapping of a delimited statement; edits go up, "Re-preview" asks for a new preview. */
@Component({
  selector: 'app-mapping-panel',
  imports: [FormsModule, TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  styleUrls: ['../spending-forms.css'],
  template: `
    <fieldset class="mapping" data-test="mapping-panel">
      <legend>{{ 'Column mapping' | t }}</legend>
      <div class="grid">
        <label
          >{{ 'Delimiter' | t }}
          <select
            data-test="map-delimiter"
            [ngModel]="profile().Delimiter"
            (ngModelChange)="patch({ Delimiter: $event })"
          >
            @for (d of delimiters; track d.value) {
              <option [ngValue]="d.value">{{ delimiterText(d.value) }}</option>
            }
          </select>
        </label>
        <label class="check"
          ><input
            type="checkbox"
            data-test="map-header"
            [ngModel]="profile().HasHeader"
            (ngModelChange)="setHeader($event)"
          />
          {{ 'First row is a header' | t }}</label
        >
        <label
          >{{ 'Amounts' | t }}
          <select
            data-test="map-sign"
            [ngModel]="profile().SignMode"
            (ngModelChange)="patch({ SignMode: $event })"
          >
            <option value="signed">{{ 'One signed column' | t }}</option>
            <option value="debitcredit">{{ 'Debit and credit columns' | t }}</option>
          </select>
        </label>
        <label
          >{{ 'Decimal separator' | t }}
          <select
            data-test="map-decimal"
            [ngModel]="profile().DecimalSeparator"
            (ngModelChange)="patch({ DecimalSeparator: $event })"
          >
            <option value=".">.</option>
            <option value=",">,</option>
          </select>
        </label>
        <label
          >{{ 'Date format' | t }}
          <input
            data-test="map-date-format"
            list="import-date-formats"
            maxlength="32"
            [ngModel]="profile().DateFormat"
            (ngModelChange)="patch({ DateFormat: $event })"
          />
          <datalist id="import-date-formats">
            @for (f of dateFormats; track f) {
              <option [value]="f"></option>
            }
          </datalist>
        </label>
        @for (field of fields(); track field) {
          <label
            >{{ fieldLabels[field] | t }}
            <select
              [attr.data-test]="'map-' + field"
              [ngModel]="profile().ColumnMap[field]"
              (ngModelChange)="mapColumn(field, $event)"
            >
              <option [ngValue]="null">—</option>
              @for (c of columns(); track c.key) {
                <option [ngValue]="c.key">{{ c.label }}</option>
              }
            </select>
          </label>
        }
      </div>
      <button
        type="button"
        class="primary"
        data-test="re-preview"
        [disabled]="busy()"
        (click)="repreview.emit()"
      >
        {{ 'Re-preview' | t }}
      </button>
    </fieldset>
  `,
  styles: `
    .mapping {
      border: 1px solid var(--app-border);
      border-radius: 8px;
      padding: 0.75rem;
      display: grid;
      gap: 0.75rem;
      justify-items: start;
    }
    .grid {
      display: flex;
      flex-wrap: wrap;
      gap: 0.75rem;
      align-items: end;
    }
    .grid label {
      display: grid;
      gap: 0.2rem;
      font-size: 0.85rem;
    }
    .grid label.check {
      display: flex;
      align-items: center;
    }
  `,
})
export class MappingPanelComponent {
  private readonly i18n = inject(I18nService);

  /** The profile being edited. */
  readonly profile = input.required<ImportProfile>();
  /** The preview's column titles, or its first row's values. */
  readonly headers = input<string[]>([]);
  /** A preview is running. */
  readonly busy = input(false);
  /** The edited profile. */
  readonly profileChange = output<ImportProfile>();
  /** Preview again with the edited profile. */
  readonly repreview = output<void>();

  protected readonly delimiters = DELIMITERS;
  protected readonly dateFormats = DATE_FORMATS;
  protected readonly fieldLabels = FIELD_LABELS;
  protected readonly fields = computed(() => mappedFields(this.profile().SignMode));
  protected readonly columns = computed(() => columnChoices(this.headers(), this.profile().HasHeader));

  protected delimiterText(value: ImportProfile['Delimiter']): string {
    return delimiterLabel(value, (k) => this.i18n.t(k));
  }

  protected patch(change: Partial<ImportProfile>): void {
    this.profileChange.emit({ ...this.profile(), ...change });
  }

  protected setHeader(hasHeader: boolean): void {
    this.patch({
      HasHeader: hasHeader,
      ColumnMap: remapColumns(this.profile().ColumnMap, this.headers(), hasHeader),
    });
  }

  protected mapColumn(field: MappedField, key: string | null): void {
    this.patch({ ColumnMap: { ...this.profile().ColumnMap, [field]: key } });
  }
}

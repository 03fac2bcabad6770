import { ChangeDetectionStrategy, Component, computed, input, output } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { InputNumberModule } from 'primeng/inputnumber';
import { InputTextModule } from 'primeng/inputtext';
import { SelectModule } from 'primeng/select';
import { TextareaModule } from 'primeng/textarea';
import { ToggleSwitchModule } from 'primeng/toggleswitch';
import { TPipe } from '../core/i18n/pipes';
import { FieldView, formatDigits } from './prop-logic';

/** The editor of one property field, chosen by its control. */
@Component({
  selector: 'app-prop-field',
  imports: [
    FormsModule,
    InputNumberModule,
    InputTextModule,
    SelectModule,
    TextareaModule,
    ToggleSwitchModule,
    TPipe,
  ],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './prop-field.component.html',
  styleUrl: './prop-field.component.css',
})
export class PropFieldComponent {
  /** What the field shows. */
  readonly field = input.required<FieldView>();
  /** Its current value. */
  readonly value = input<unknown>(null);
  /** Fired with every edit the user makes. */
  readonly changed = output<unknown>();

  protected readonly digits = computed(() => formatDigits(this.field().format));

  protected readonly dateValue = computed(() => {
    const v = this.value();
    const m = typeof v === 'string' ? /^(\d{4}-\d{2}-\d{2})/.exec(v) : null;
    return m ? m[1] : '';
  });

  protected readonly colorValue = computed(() => {
    const v = this.value();
    const text = typeof v === 'number' ? `#${(v >>> 0).toString(16).padStart(8, '0')}` : String(v ?? '');
    return /^#[0-9a-fA-F]{6}/.test(text) ? text.slice(0, 7) : '#000000';
  });
}

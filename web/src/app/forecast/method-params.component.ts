import { ChangeDetectionStrategy, Component, computed, input, output } from '@angular/core';
import { TPipe } from '../core/i18n/pipes';
import type { ForecastMethod } from './forecast-api';
import { paramDefault } from './forecast-math';

/** The "Method parameters" box: one text field per parameter, typed when a request is built. */
@Component({
  selector: 'app-method-params',
  imports: [TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <fieldset class="params" [attr.data-testid]="testId()">
      <legend>{{ 'Method parameters' | t }} · {{ method()?.method ?? '—' }}</legend>
      @for (p of editable(); track p.name) {
        <label class="field" [title]="p.description">
          <span
            >{{ p.name }} <em class="muted">{{ p.type }}</em></span
          >
          <input
            type="text"
            [attr.data-testid]="'param-' + p.name"
            [placeholder]="shownDefault(p) || ('auto' | t)"
            [value]="texts()[p.name] || ''"
            (input)="changed.emit({ name: p.name, text: $any($event.target).value })"
          />
        </label>
      } @empty {
        <p class="muted small">{{ 'No parameters' | t }}</p>
      }
      @if (anyText()) {
        <button type="button" class="p-button p-button-text p-button-sm" (click)="reset.emit()">
          {{ 'Reset' | t }}
        </button>
      }
    </fieldset>
  `,
  styles: `
    .params {
      display: flex;
      flex-wrap: wrap;
      gap: 0.5rem;
      border: 1px solid var(--p-content-border-color, #cbd5e1);
      border-radius: 6px;
      padding: 0.5rem;
      margin: 0;
    }
    legend {
      font-size: 0.8rem;
      padding: 0 0.25rem;
    }
    .field {
      display: flex;
      flex-direction: column;
      gap: 0.2rem;
      font-size: 0.8rem;
      min-width: 7rem;
      flex: 1;
    }
    input {
      padding: 0.25rem 0.4rem;
      border: 1px solid var(--p-content-border-color, #cbd5e1);
      border-radius: 4px;
      background: transparent;
      color: inherit;
    }
    .muted {
      color: var(--p-text-muted-color, #64748b);
    }
    .small {
      font-size: 0.8rem;
      margin: 0;
    }
  `,
})
export class MethodParamsComponent {
  readonly method = input<ForecastMethod | undefined>(undefined);
  /** What the user typed for this method, by parameter name. */
  readonly texts = input<Partial<Record<string, string>>>({});
  readonly testId = input('');
  readonly changed = output<{ name: string; text: string }>();
  readonly reset = output<void>();

  protected readonly editable = computed(() =>
    (this.method()?.params ?? []).filter((p) => p.name !== 'ci_alpha'),
  );
  protected readonly anyText = computed(() => Object.values(this.texts()).some((t) => t !== ''));
  protected readonly shownDefault = paramDefault;
}

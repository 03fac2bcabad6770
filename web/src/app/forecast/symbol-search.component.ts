import { ChangeDetectionStrategy, Component, computed, input, output, signal } from '@angular/core';
import { TPipe } from '../core/i18n/pipes';
import { searchInstruments } from './chart-tools';
import type { Instrument } from './forecast-api';

const CLOSE_DELAY_MS = 150;

/** The "Symbol…" box: instrument search by name or description, recent symbols while empty. */
@Component({
  selector: 'app-symbol-search',
  imports: [TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <div class="search">
      <input
        type="search"
        data-testid="symbol-search"
        autocomplete="off"
        role="combobox"
        [attr.aria-expanded]="listOpen()"
        [attr.aria-label]="'Instrument' | t"
        [placeholder]="current() || ('Symbol…' | t)"
        [value]="text()"
        (input)="typed($any($event.target).value)"
        (focus)="listOpen.set(true)"
        (click)="listOpen.set(true)"
        (blur)="closeSoon()"
        (keydown)="key($event)"
      />
      @if (listOpen() && (results().length || (!text().trim() && recent().length))) {
        <ul class="list" role="listbox" data-testid="symbol-results">
          @if (!text().trim()) {
            <li class="head">{{ 'Recent' | t }}</li>
            @for (s of recent(); track s) {
              <li role="option" (mousedown)="choose(s)">{{ s }}</li>
            }
          } @else {
            @for (i of results(); track i.name; let n = $index) {
              <li
                role="option"
                [class.active]="n === active()"
                [attr.aria-selected]="n === active()"
                [attr.data-testid]="'symbol-' + i.name"
                (mousedown)="choose(i.name)"
              >
                <b>{{ i.name }}</b>
                @if (i.description) {
                  <span class="muted">{{ i.description }}</span>
                }
              </li>
            }
          }
        </ul>
      }
    </div>
  `,
  styles: `
    .search {
      position: relative;
    }
    input {
      width: 12rem;
      padding: 0.3rem 0.5rem;
      border: 1px solid var(--cui-border-color, #cbd5e1);
      border-radius: 4px;
      background: var(--cui-body-bg, #fff);
      color: inherit;
    }
    .list {
      position: absolute;
      z-index: 20;
      top: 100%;
      inset-inline-start: 0;
      min-width: 18rem;
      max-height: 20rem;
      overflow: auto;
      margin: 2px 0 0;
      padding: 0.25rem 0;
      list-style: none;
      background: var(--cui-body-bg, #fff);
      border: 1px solid var(--cui-border-color, #cbd5e1);
      border-radius: 4px;
      box-shadow: 0 4px 12px rgba(0, 0, 0, 0.2);
    }
    li {
      display: flex;
      gap: 0.5rem;
      padding: 0.25rem 0.6rem;
      cursor: pointer;
    }
    li.active,
    li[role='option']:hover {
      background: var(--cui-tertiary-bg, #e2e8f0);
    }
    li.head {
      cursor: default;
      font-size: 0.75rem;
      opacity: 0.7;
    }
    .muted {
      opacity: 0.7;
    }
  `,
})
export class SymbolSearchComponent {
  readonly instruments = input<readonly Instrument[]>([]);
  readonly recent = input<readonly string[]>([]);
  /** The open symbol, shown as the placeholder. */
  readonly current = input('');
  /** A symbol to open. */
  readonly picked = output<string>();
  /** Escape with the list already closed (the screen leaves anchor mode). */
  readonly escaped = output<void>();

  protected readonly text = signal('');
  protected readonly listOpen = signal(false);
  protected readonly active = signal(0);
  protected readonly results = computed(() => searchInstruments(this.instruments(), this.text(), 30));

  protected typed(value: string): void {
    this.text.set(value);
    this.active.set(0);
    this.listOpen.set(true);
  }

  protected key(event: KeyboardEvent): void {
    const n = this.results().length;
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      if (n) this.active.update((a) => (a + (event.key === 'ArrowDown' ? 1 : n - 1)) % n);
    } else if (event.key === 'Enter') {
      event.preventDefault();
      const hit = this.results()[this.active()];
      const typed = this.text().trim().toUpperCase();
      if (hit) this.choose(hit.name);
      else if (typed) this.choose(typed);
    } else if (event.key === 'Escape') {
      event.stopPropagation();
      if (this.listOpen()) this.listOpen.set(false);
      else this.escaped.emit();
    }
  }

  protected choose(symbol: string): void {
    this.text.set('');
    this.listOpen.set(false);
    this.picked.emit(symbol);
  }

  protected closeSoon(): void {
    setTimeout(() => this.listOpen.set(false), CLOSE_DELAY_MS);
  }
}

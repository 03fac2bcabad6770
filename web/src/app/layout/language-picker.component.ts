import { ChangeDetectionStrategy, Component, computed, ElementRef, inject, signal } from '@angular/core';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';

/** The language menu of the header; choosing a language reloads the page. */
@Component({
  selector: 'app-language-picker',
  imports: [TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: { class: 'dropdown', '(document:click)': 'closeOutside($event)' },
  template: `
    <button
      type="button"
      class="header-btn"
      data-test="language-toggle"
      [title]="'Language' | t"
      [attr.aria-label]="'Language' | t"
      [attr.aria-expanded]="open()"
      (click)="open.set(!open())"
    >
      {{ short() }}
    </button>
    @if (open()) {
      <ul class="dropdown-menu end" role="menu">
        @for (l of i18n.locales; track l.code) {
          <li role="none">
            <button
              type="button"
              role="menuitem"
              [attr.lang]="l.code"
              [attr.dir]="l.dir"
              [class.active]="l.code === i18n.localeInfo().code"
              (click)="choose(l.code)"
            >
              {{ l.name }}
            </button>
          </li>
        }
      </ul>
    }
  `,
})
export class LanguagePickerComponent {
  protected readonly i18n = inject(I18nService);
  private readonly host = inject(ElementRef<HTMLElement>);
  protected readonly open = signal(false);
  protected readonly short = computed(() => this.i18n.localeInfo().code.split('-')[0].toUpperCase());

  protected choose(code: string): void {
    this.open.set(false);
    this.i18n.setLocale(code);
  }

  protected closeOutside(event: Event): void {
    if (!(this.host.nativeElement as HTMLElement).contains(event.target as Node)) this.open.set(false);
  }
}

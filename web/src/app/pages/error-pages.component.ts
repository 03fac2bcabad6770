import { ChangeDetectionStrategy, Component, input } from '@angular/core';
import { TPipe } from '../core/i18n/pipes';
import { tk } from '../core/i18n/translate';

/** The shared body of the error pages; the search box does nothing. */
@Component({
  selector: 'app-error-page',
  imports: [TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <main class="center-page">
      <section class="card narrow error-page">
        <div class="error-code">{{ code() }}</div>
        <h2>{{ heading() | t }}</h2>
        <p class="muted">{{ text() | t }}</p>
        <div class="search-row">
          <input type="search" class="p-inputtext" [placeholder]="'What are you looking for?' | t" />
          <button type="button" class="p-button">{{ 'Search' | t }}</button>
        </div>
      </section>
    </main>
  `,
})
export class ErrorPageComponent {
  readonly code = input.required<string>();
  readonly heading = input.required<string>();
  readonly text = input.required<string>();
}

@Component({
  selector: 'app-page404',
  imports: [ErrorPageComponent],
  template: `<app-error-page code="404" [heading]="heading" [text]="text" />`,
})
export class NotFoundComponent {
  protected readonly heading = tk("Oops! You're lost.");
  protected readonly text = tk('The page you are looking for was not found.');
}

@Component({
  selector: 'app-page500',
  imports: [ErrorPageComponent],
  template: `<app-error-page code="500" [heading]="heading" [text]="text" />`,
})
export class ServerErrorComponent {
  protected readonly heading = tk('Houston, we have a problem!');
  protected readonly text = tk('The page you are looking for is temporarily unavailable.');
}

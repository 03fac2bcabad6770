import { ChangeDetectionStrategy, Component, inject } from '@angular/core';
import { toSignal } from '@angular/core/rxjs-interop';
import { ActivatedRoute } from '@angular/router';
import { map } from 'rxjs';
import { TPipe } from '../core/i18n/pipes';

/** Stands in for a screen that is not built yet, reached by its real route. */
@Component({
  selector: 'app-coming-soon',
  imports: [TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <section class="coming-soon">
      <h2>{{ screen() | t }}</h2>
      <p>{{ 'This screen is coming soon.' | t }}</p>
    </section>
  `,
})
export class ComingSoonComponent {
  protected readonly screen = toSignal(
    inject(ActivatedRoute).data.pipe(map((d) => (d['title'] ?? d['screen'] ?? '') as string)),
    { initialValue: '' },
  );
}

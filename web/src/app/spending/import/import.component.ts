import { ChangeDetectionStrategy, Component, signal } from '@angular/core';
import { TPipe } from '../../core/i18n/pipes';
import { RulesTabComponent } from '../rules/rules-tab.component';
import { ImportTabComponent } from './import-tab.component';

/** The import screen: statements into the ledger, and the rules that categorise them. */
@Component({
  selector: 'app-import',
  imports: [TPipe, ImportTabComponent, RulesTabComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  styleUrls: ['../spending-forms.css', '../transactions.component.css'],
  template: `
    <section class="spending-page" data-test="import-page">
      <header class="page-head">
        <h2>{{ 'Import' | t }}</h2>
        <div class="tabs" role="tablist">
          <button
            type="button"
            role="tab"
            data-test="tab-import"
            [class.active]="tab() === 'import'"
            (click)="tab.set('import')"
          >
            {{ 'Import' | t }}
          </button>
          <button
            type="button"
            role="tab"
            data-test="tab-rules"
            [class.active]="tab() === 'rules'"
            (click)="tab.set('rules')"
          >
            {{ 'Rules' | t }}
          </button>
        </div>
      </header>
      <!-- Both stay mounted, so a preview in progress survives a look at the rules. -->
      <app-import-tab [hidden]="tab() !== 'import'" />
      <app-rules-tab [hidden]="tab() !== 'rules'" />
    </section>
  `,
})
export class ImportComponent {
  protected readonly tab = signal<'import' | 'rules'>('import');
}

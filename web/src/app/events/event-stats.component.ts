import { ChangeDetectionStrategy, Component, input } from '@angular/core';
import { TPipe } from '../core/i18n/pipes';
import { EventStatistics } from './events-logic';

/** Events per type over the last six months, with totals and the extra counts. */
@Component({
  selector: 'app-event-stats',
  imports: [TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    @let s = statistics();
    <section class="stats" data-test="event-stats">
      <h3>{{ 'Statistics of the last six months' | t }}</h3>
      <div class="kpis">
        <div class="kpi">
          <span>{{ 'Events' | t }}</span><strong data-test="stats-total">{{ s.total }}</strong>
        </div>
        <div class="kpi">
          <span>{{ 'High importance' | t }}</span><strong data-test="stats-high">{{ s.high }}</strong>
        </div>
        <div class="kpi">
          <span>{{ 'Raised' | t }}</span><strong data-test="stats-raised">{{ s.raised }}</strong>
        </div>
        <div class="kpi">
          <span>{{ 'Active types' | t }}</span><strong data-test="stats-types">{{ s.activeTypes }}</strong>
        </div>
      </div>
      <div class="table-wrap">
        <table>
          <thead>
            <tr>
              <th>{{ 'Type' | t }}</th>
              @for (label of s.labels; track label) {
                <th class="num">{{ label }}</th>
              }
              <th class="num">{{ 'Total' | t }}</th>
            </tr>
          </thead>
          <tbody>
            @for (row of s.rows; track row.typ) {
              <tr data-test="stats-row">
                <td>
                  <span class="dot" [style.background]="row.color"></span>
                  {{ row.builtIn ? (row.name | t) : row.name }}
                </td>
                @for (n of row.counts; track $index) {
                  <td class="num" [class.zero]="!n">{{ n }}</td>
                }
                <td class="num total">{{ row.total }}</td>
              </tr>
            }
          </tbody>
          <tfoot>
            <tr>
              <th>{{ 'Total' | t }}</th>
              @for (n of s.columnTotals; track $index) {
                <th class="num">{{ n }}</th>
              }
              <th class="num" data-test="stats-grand-total">{{ s.total }}</th>
            </tr>
          </tfoot>
        </table>
      </div>
    </section>
  `,
  styleUrls: ['../config/screen.css'],
  styles: `
    h3 {
      margin: 0 0 0.75rem;
    }
    .table-wrap {
      overflow-x: auto;
    }
    table {
      border-collapse: collapse;
      width: 100%;
    }
    th,
    td {
      padding: 0.35rem 0.6rem;
      border-bottom: 1px solid var(--p-content-border-color, #e5e5e5);
      text-align: start;
    }
    .num {
      text-align: end;
      font-variant-numeric: tabular-nums;
    }
    .zero {
      opacity: 0.45;
    }
    .total,
    tfoot th {
      font-weight: 700;
    }
    .dot {
      display: inline-block;
      width: 0.7rem;
      height: 0.7rem;
      border-radius: 50%;
      margin-inline-end: 0.35rem;
    }
  `,
})
export class EventStatsComponent {
  /** The figures to show. */
  readonly statistics = input.required<EventStatistics>();
}

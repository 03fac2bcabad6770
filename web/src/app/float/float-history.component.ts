import { DatePipe } from '@angular/common';
import { ChangeDetectionStrategy, Component, computed, inject, input } from '@angular/core';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { historyRows } from './float-history';
import { maskAddress } from './float-logic';
import { FloatStore } from './float-store';

/** "Last transactions": the float's withdrawals and swaps, newest first, each with its tracker link. */
@Component({
  selector: 'app-float-history',
  imports: [TPipe, DatePipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  styleUrls: ['./float.component.css'],
  template: `
    <section class="card" data-test="history">
      <h4>{{ 'Last transactions' | t }}</h4>
      @if (rows().length) {
        <table>
          <thead>
            <tr>
              <th>{{ 'Time' | t }}</th>
              <th>{{ 'Type' | t }}</th>
              <th>{{ 'Asset' | t }}</th>
              <th>{{ 'In' | t }}</th>
              <th>{{ 'Out' | t }}</th>
              <th
                [attr.title]="
                  'Network fee in the gas coin; the USD figure of a swap also includes its cost against mid prices.'
                    | t
                "
              >
                {{ 'Commission' | t }}
              </th>
              <th>{{ 'Status' | t }}</th>
              <th></th>
            </tr>
          </thead>
          <tbody>
            @for (row of rows(); track $index) {
              <tr [attr.data-test]="'history-' + row.kind.toLowerCase()">
                <td>{{ row.time | date: 'short' }}</td>
                <td>
                  <span class="badge">{{ row.kind | t }}</span>
                </td>
                <td>{{ row.label }}</td>
                <td>{{ row.inAmount }}</td>
                <td>{{ row.outAmount }}</td>
                <td>
                  {{ row.fee || '—' }}
                  @if (row.feeUsd) {
                    <span class="muted">· {{ row.feeUsd }}</span>
                  }
                </td>
                <td [attr.title]="tip(row.tip)" data-test="history-status">{{ row.status | t }}</td>
                <td>
                  @if (row.link) {
                    <a [href]="row.link" target="_blank" rel="noopener" [attr.title]="row.tip">{{
                      'Track' | t
                    }}</a>
                  }
                </td>
              </tr>
            }
          </tbody>
        </table>
      } @else {
        <p class="muted">{{ 'No transactions yet.' | t }}</p>
      }
    </section>
  `,
})
export class FloatHistoryComponent {
  protected readonly store = inject(FloatStore);
  private readonly i18n = inject(I18nService);

  /** Addresses shown in full rather than masked. */
  readonly showAddresses = input(false);

  protected readonly rows = computed(() => {
    const show = this.showAddresses();
    return historyRows(this.store.withdrawals(), this.store.swaps(), (a) => (show ? a : maskAddress(a)));
  });

  /** The engine's swap messages are a known set; anything else (a transaction hash) shows as it is. */
  protected tip(text: string): string {
    return text ? this.i18n.t(text) : '';
  }
}

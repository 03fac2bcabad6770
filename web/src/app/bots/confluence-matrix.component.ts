import { ChangeDetectionStrategy, Component, computed, inject, input, output } from '@angular/core';
import { ButtonModule } from 'primeng/button';
import { IconComponent } from '../core/icon.component';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { tk } from '../core/i18n/translate';
import { ASSET_CLASS_ICONS, assetClass } from '../trading/trading-rules';
import type { Bot, BotOrder } from './bots-api';
import { SLOTS } from './bots-logic';
import { MatrixCell, MatrixRow, NONE_COLOUR, cellColour, confluenceMatrix } from './confluence';

/** Where the strategies agree: one row per active bot, one cell per strategy and their consensus. */
@Component({
  selector: 'app-confluence-matrix',
  imports: [ButtonModule, IconComponent, TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './confluence-matrix.component.html',
  styleUrls: ['./confluence-matrix.component.css'],
})
export class ConfluenceMatrixComponent {
  private readonly texts = inject(I18nService);

  // Not required: the page reads the row count before it binds them.
  readonly bots = input<Bot[]>([]);
  readonly orders = input<BotOrder[]>([]);
  /** Asks the page to read the orders again. */
  readonly reload = output<void>();

  protected readonly slots = SLOTS;
  protected readonly rows = computed(() => confluenceMatrix(this.bots(), this.orders()));
  /** The number of rows, for the tab's count. */
  readonly rowCount = computed(() => this.rows().length);
  protected readonly legend = [
    { label: tk('Short'), colour: cellColour('short', 1) },
    { label: tk('No signal'), colour: NONE_COLOUR },
    { label: tk('Long'), colour: cellColour('long', 1) },
  ];

  protected icon(symbol: string): string {
    return ASSET_CLASS_ICONS[assetClass(symbol)];
  }

  protected tooltip(row: MatrixRow, cell: MatrixCell): string {
    if (!cell.slot) return this.texts.t('{symbol} consensus across all strategies', { symbol: row.symbol });
    const strategy = this.texts.t(SLOTS.find((s) => s.key === cell.slot)!.label);
    if (cell.kind === 'none')
      return this.texts.t('{symbol} — {strategy}: no signal', { symbol: row.symbol, strategy });
    return this.texts.t('{symbol} — {strategy}: {direction} {edge} edge from {n} order(s)', {
      symbol: row.symbol,
      strategy,
      direction: this.texts.t(cell.kind === 'long' ? 'Long' : 'Short'),
      edge: cell.text,
      n: cell.count,
    });
  }
}

import {
  ChangeDetectionStrategy,
  Component,
  effect,
  inject,
  input,
  model,
  output,
  signal,
  untracked,
} from '@angular/core';
import { FormsModule } from '@angular/forms';
import { DialogModule } from 'primeng/dialog';
import { ProgressBarModule } from 'primeng/progressbar';
import { TPipe, TnPipe } from '../core/i18n/pipes';
import { I18nService } from '../core/i18n/i18n.service';
import { ForecastService } from './forecast-api';
import { splitBarFile } from './forecast-math';

// Bar files go up in pieces the engine's request limit takes comfortably.
const PIECE_BYTES = 512 * 1024;

type ImportTotals = {
  read: number;
  inserted: number;
  updated: number;
  problems: { line: number; message: string }[];
};

/** The "Import bars" dialog: a bar file sent to the engine in line-aligned pieces. */
@Component({
  selector: 'app-bar-import',
  imports: [FormsModule, DialogModule, ProgressBarModule, TPipe, TnPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './bar-import.component.html',
  styleUrl: './bar-import.component.css',
})
export class BarImportComponent {
  private readonly api = inject(ForecastService);
  private readonly i18n = inject(I18nService);

  readonly open = model(false);
  /** The chart's symbol and timeframe, the dialog's starting values. */
  readonly symbol = input('');
  readonly timeframe = input('H1');
  readonly timeframes = input<readonly string[]>([]);
  /** The imported instrument, to open on the chart. */
  readonly imported = output<{ symbol: string; timeframe: string }>();

  protected importSymbol = '';
  protected importTimeframe = 'H1';
  protected readonly importFile = signal<File | null>(null);
  protected readonly importProgress = signal<number | null>(null);
  protected readonly importResult = signal<ImportTotals | null>(null);
  protected readonly importError = signal('');

  constructor() {
    effect(() => {
      if (!this.open()) return;
      // Only opening the dialog starts it afresh; the chart opening the import keeps the result shown.
      this.importSymbol = untracked(this.symbol);
      this.importTimeframe = untracked(this.timeframe);
      this.importFile.set(null);
      this.importResult.set(null);
      this.importError.set('');
      this.importProgress.set(null);
    });
  }

  protected chooseFile(event: Event): void {
    const file = (event.target as HTMLInputElement).files?.[0] ?? null;
    this.importFile.set(file);
    if (file && !this.importSymbol)
      this.importSymbol = file.name
        .replace(/\.[^.]+$/, '')
        .split(/[_\s-]/)[0]
        .toUpperCase();
  }

  protected async runImport(): Promise<void> {
    const file = this.importFile();
    if (!file || !this.importSymbol.trim()) return;
    this.importError.set('');
    this.importResult.set(null);
    const bytes = new Uint8Array(await file.arrayBuffer());
    // The terminal writes UTF-16LE with a byte-order mark; everything else is read as UTF-8.
    const text =
      bytes[0] === 0xff && bytes[1] === 0xfe
        ? new TextDecoder('utf-16le').decode(bytes)
        : new TextDecoder().decode(bytes);
    const pieces = splitBarFile(text, PIECE_BYTES);
    const total: ImportTotals = { read: 0, inserted: 0, updated: 0, problems: [] };
    const symbol = this.importSymbol.trim().toUpperCase();
    try {
      for (let i = 0; i < pieces.length; i++) {
        this.importProgress.set(Math.round((i / pieces.length) * 100));
        const answer = await this.api.importPiece(symbol, this.importTimeframe, pieces[i]);
        total.read += answer.read;
        total.inserted += answer.inserted;
        total.updated += answer.updated;
        total.problems.push(...answer.problems.slice(0, 50 - total.problems.length));
      }
      this.importProgress.set(100);
      this.importResult.set(total);
      this.imported.emit({ symbol, timeframe: this.importTimeframe });
    } catch (e) {
      this.importProgress.set(null);
      this.importError.set((e as { message?: string })?.message ?? this.i18n.t('The import failed.'));
    }
  }
}

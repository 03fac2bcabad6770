import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  computed,
  effect,
  inject,
  input,
  output,
  signal,
} from '@angular/core';
import { ButtonModule } from 'primeng/button';
import { DialogModule } from 'primeng/dialog';
import { firstValueFrom } from 'rxjs';
import { errorMessage } from '../core/api-error';
import { engineSentence } from '../core/i18n/engine-messages';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { NotifyService } from '../core/notify.service';
import { formatPrice } from './portfolio-format';
import { MarketScan, MarketScanOptions, MarketScanRow, MarketScanService } from './market-scan-api';
import {
  copyForAiText,
  fixed,
  mergeOptions,
  oiText,
  OPTION_FIELDS,
  OptionField,
  optionBounds,
  clampOption,
  OVERRIDES_KEY,
  PHASES,
  phaseColor,
  POLL_MS,
  PollTracker,
  readOverrides,
  runOutcome,
  SCAN_SOURCE,
  signedPercent,
  sortRows,
  SortKey,
} from './market-scan';

/** The "In the Game" market scan: options, a scan run in the engine, its phases and the AI text. */
@Component({
  selector: 'app-market-scan-dialog',
  imports: [ButtonModule, DialogModule, TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './market-scan-dialog.component.html',
  styleUrls: ['./portfolio-dialogs.css', './market-scan-dialog.component.css'],
})
export class MarketScanDialogComponent {
  private readonly api = inject(MarketScanService);
  private readonly notify = inject(NotifyService);
  private readonly i18n = inject(I18nService);

  /** Whether the dialog is open. */
  readonly open = input(false);
  readonly closed = output<void>();

  protected readonly phases = PHASES;
  protected readonly fields = OPTION_FIELDS;
  protected readonly scan = signal<MarketScan | null>(null);
  protected readonly options = signal<MarketScanOptions | null>(null);
  protected readonly message = signal('');
  protected readonly starting = signal(false);
  protected readonly sortKey = signal<SortKey>('score');
  protected readonly descending = signal(true);
  private readonly comments = signal<Record<string, string>>({});
  private timer: ReturnType<typeof setInterval> | null = null;

  protected readonly running = computed(() => this.starting() || !!this.scan()?.Running);
  protected readonly offline = computed(() => {
    const o = this.scan()?.Offline;
    return o ? (engineSentence(o.Code, {}, (k, p) => this.i18n.t(k, p)) ?? o.Message) : '';
  });
  protected readonly note = computed(() => {
    const s = this.scan();
    return s?.Status === 'done' ? this.sentence(s) : '';
  });
  protected readonly failure = computed(() => {
    const s = this.scan();
    if (s?.Status !== 'error') return '';
    return this.sentence(s) || this.i18n.t('Market scan failed');
  });
  protected readonly rows = computed(() => {
    const comments = this.comments();
    const rows = (this.scan()?.Rows ?? []).map((r) => ({
      ...r,
      aiComment: r.aiComment || comments[r.symbol.toUpperCase()] || '',
    }));
    return sortRows(rows, this.sortKey(), this.descending());
  });

  constructor() {
    effect(() => {
      if (this.open()) void this.load();
      else this.stopPolling();
    });
    inject(DestroyRef).onDestroy(() => this.stopPolling());
  }

  private sentence(s: MarketScan): string {
    if (!s.Message) return '';
    return (
      (s.MessageCode && engineSentence(s.MessageCode, s.MessageParams ?? {}, (k, p) => this.i18n.t(k, p))) ||
      s.Message
    );
  }

  private async load(): Promise<void> {
    try {
      const s = await firstValueFrom(this.api.scan(SCAN_SOURCE));
      this.scan.set(s);
      this.message.set('');
      this.options.set(mergeOptions(s, readOverrides(localStorage.getItem(OVERRIDES_KEY))));
      void this.loadComments();
      if (s.Running) this.startPolling(s.FinishedAt);
    } catch (e) {
      this.message.set(errorMessage(e));
    }
  }

  private async loadComments(): Promise<void> {
    try {
      const list = await firstValueFrom(this.api.comments());
      const byBase: Record<string, string> = {};
      for (const c of list ?? []) if (c.Base) byBase[c.Base.toUpperCase()] = c.Comment;
      this.comments.set(byBase);
    } catch (e) {
      console.warn('[Portfolio] Market scan comments:', errorMessage(e));
    }
  }

  protected bounds(field: OptionField): { min: number; max: number } {
    const s = this.scan();
    const o = this.options();
    return s && o ? optionBounds(field.key, s, o) : { min: 0, max: 0 };
  }

  protected value(field: OptionField): number {
    return this.options()?.[field.key] ?? 0;
  }

  protected setOption(field: OptionField, typed: unknown): void {
    const current = this.options();
    const s = this.scan();
    if (!current || !s) return;
    const next = { ...current, [field.key]: clampOption(typed, this.bounds(field), current[field.key]) };
    // Fewer coins narrow the trending slots with them.
    next.TrendingSlots = Math.min(next.TrendingSlots, next.UniverseSize);
    this.options.set(next);
    const overrides = { ...readOverrides(localStorage.getItem(OVERRIDES_KEY)), [field.key]: next[field.key] };
    localStorage.setItem(OVERRIDES_KEY, JSON.stringify(overrides));
  }

  protected reset(): void {
    localStorage.removeItem(OVERRIDES_KEY);
    const s = this.scan();
    if (s) this.options.set(mergeOptions(s, {}));
  }

  protected async run(): Promise<void> {
    const options = this.options();
    if (!options) return;
    const before = this.scan()?.FinishedAt ?? null;
    this.starting.set(true);
    try {
      const reply = await firstValueFrom(this.api.run(SCAN_SOURCE, options));
      const outcome = runOutcome(reply);
      const text = outcome.translate ? this.i18n.t(outcome.text) : outcome.text;
      this.notify.showToast(text, outcome.kind, outcome.kind === 'warning' ? 5000 : undefined);
      if (outcome.poll) {
        const s = this.scan();
        if (s) this.scan.set({ ...s, Running: true, Status: 'running' });
        this.startPolling(before);
      }
    } catch (e) {
      this.notify.showError(e);
    } finally {
      this.starting.set(false);
    }
  }

  private startPolling(finishedBefore: string | null): void {
    this.stopPolling();
    const tracker = new PollTracker(finishedBefore);
    this.timer = setInterval(() => void this.poll(tracker), POLL_MS);
  }

  private stopPolling(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }

  private async poll(tracker: PollTracker): Promise<void> {
    let s: MarketScan;
    try {
      s = await firstValueFrom(this.api.scan(SCAN_SOURCE));
    } catch (e) {
      console.warn('[Portfolio] Market scan poll:', errorMessage(e));
      return;
    }
    if (!this.open()) return;
    this.scan.set(s);
    const step = tracker.next(s);
    if (step.stop) this.stopPolling();
    if (step.fresh) {
      void this.loadComments();
      if (s.Status === 'error')
        this.notify.showToast(this.sentence(s) || this.i18n.t('Market scan failed'), 'error');
    }
  }

  protected sortBy(key: SortKey): void {
    if (this.sortKey() === key) this.descending.set(!this.descending());
    else {
      this.sortKey.set(key);
      this.descending.set(key !== 'symbol' && key !== 'phase');
    }
  }

  protected sortMark(key: SortKey): string {
    return this.sortKey() === key ? (this.descending() ? ' ▼' : ' ▲') : '';
  }

  protected async copyForAi(): Promise<void> {
    const s = this.scan();
    if (!s) return;
    const text = copyForAiText({ ...s, Rows: this.rows() }, null, (iso) => new Date(iso).toLocaleString());
    try {
      await navigator.clipboard.writeText(text);
      this.notify.showToast(this.i18n.t('Market scan copied to clipboard'), 'success');
    } catch {
      this.notify.showToast(this.i18n.t('Failed to copy to clipboard'), 'warning', 2000);
    }
  }

  protected finishedText(s: MarketScan): string {
    return s.FinishedAt ? new Date(s.FinishedAt).toLocaleString(this.i18n.locale) : '';
  }

  protected phaseHint(phase: string | null): string {
    const p = PHASES.find((x) => x.phase === (phase ?? '–'));
    return p ? this.i18n.t(p.text) : '';
  }

  protected readonly phaseColor = phaseColor;
  protected readonly signedPercent = signedPercent;
  protected readonly fixed = fixed;
  protected readonly oiText = oiText;
  protected price(row: MarketScanRow): string {
    return formatPrice(row.price === null ? null : Number(row.price));
  }
}

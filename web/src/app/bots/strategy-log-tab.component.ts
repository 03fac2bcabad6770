import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  ElementRef,
  OnInit,
  computed,
  effect,
  inject,
  input,
  output,
  signal,
  viewChild,
} from '@angular/core';
import { firstValueFrom } from 'rxjs';
import { ButtonModule } from 'primeng/button';
import { TPipe } from '../core/i18n/pipes';
import { highlightLog } from '../logs/log-highlight';
import { escapeHtml } from '../logs/logs-logic';
import { BotsService } from './bots-api';
import { capLog } from './bots-logic';
import { logTail } from './log-frames';
import { LogTab, logTabInfo } from './log-tabs';

/** Quiet time after the last change before the log is coloured. */
const HIGHLIGHT_DELAY_MS = 120;
/** Lines coloured at the end of the view: what the panel shows, without colouring what scrolled away. */
const HIGHLIGHT_LINES = 80;

/** One log of a bot's detail: the slot's buffer, its colouring, and running the strategy. */
@Component({
  selector: 'app-strategy-log-tab',
  imports: [ButtonModule, TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <div class="log-head">
      <strong data-test="log-title">{{ symbol() }} / {{ info().logLabel | t }}</strong>
      <div class="inline">
        @if (info().runs) {
          <p-button
            size="small"
            data-test="log-run"
            [label]="running() ? ('Running…' | t) : ('Run {strategy}' | t: { strategy: (info().label | t) })"
            [disabled]="running()"
            (onClick)="runNow()"
          />
        }
        <p-button
          size="small"
          severity="secondary"
          data-test="log-clear"
          [label]="'Clear' | t"
          (onClick)="cleared.emit()"
        />
      </div>
    </div>
    <pre class="log" data-test="strategy-log" #view></pre>
  `,
  styleUrl: './strategy-log-tab.component.css',
})
export class StrategyLogTabComponent implements OnInit {
  private readonly api = inject(BotsService);

  readonly botId = input.required<number>();
  readonly symbol = input.required<string>();
  readonly strategy = input.required<LogTab>();
  /** The slot's buffer on the log bus. */
  readonly text = input('');
  /** Runs the strategy; the button waits for it. */
  readonly run = input<(() => Promise<void>) | null>(null);
  /** The stored log read on attach, for a buffer that is still empty. */
  readonly filled = output<string>();
  /** Empties the local buffer only. */
  readonly cleared = output<void>();

  protected readonly info = computed(() => logTabInfo(this.strategy()));
  protected readonly running = signal(false);
  private readonly view = viewChild.required<ElementRef<HTMLPreElement>>('view');
  private highlightTimer: ReturnType<typeof setTimeout> | undefined;

  constructor() {
    // The text goes straight into the view: a long streamed log must not cost a template pass per batch.
    effect(() => this.show(logTail(this.text())));
    inject(DestroyRef).onDestroy(() => clearTimeout(this.highlightTimer));
  }

  ngOnInit(): void {
    void this.readStored();
  }

  protected async runNow(): Promise<void> {
    const run = this.run();
    if (!run || this.running()) return;
    this.running.set(true);
    try {
      await run();
    } finally {
      this.running.set(false);
    }
  }

  private async readStored(): Promise<void> {
    if (this.text()) return;
    const answer = await firstValueFrom(this.api.logs(this.symbol(), this.strategy())).catch(() => null);
    if (answer?.content && !this.text()) this.filled.emit(capLog(answer.content));
  }

  private show(tail: string): void {
    const pre = this.view().nativeElement;
    pre.textContent = tail;
    pre.scrollTop = pre.scrollHeight;
    clearTimeout(this.highlightTimer);
    if (!tail) return;
    this.highlightTimer = setTimeout(() => {
      const end = logTail(tail, HIGHLIGHT_LINES);
      pre.innerHTML = escapeHtml(tail.slice(0, tail.length - end.length)) + highlightLog(end);
      pre.scrollTop = pre.scrollHeight;
    }, HIGHLIGHT_DELAY_MS);
  }
}

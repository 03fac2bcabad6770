import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  ElementRef,
  OnInit,
  afterNextRender,
  computed,
  effect,
  inject,
  input,
  signal,
  viewChild,
} from '@angular/core';
import { firstValueFrom } from 'rxjs';
import { ButtonModule } from 'primeng/button';
import { TPipe } from '../core/i18n/pipes';
import { highlightLog } from '../logs/log-highlight';
import { escapeHtml } from '../logs/logs-logic';
import { BotLogs } from './bot-logs';
import { BotsService } from './bots-api';
import { streamKey } from './bots-logic';
import {
  LogBuffer,
  SHOWN_LOG_LINES,
  lineCount,
  logDelta,
  logTail,
  piecesToColour,
  piecesToDrop,
  splitLines,
} from './log-frames';
import { LogTab, afterFrame, logTabInfo } from './log-tabs';

/** Quiet time after the last change before the log is coloured. */
const HIGHLIGHT_DELAY_MS = 120;
/** Lines coloured at the end of the view: what the panel shows, without colouring what scrolled away. */
const HIGHLIGHT_LINES = 40;
/** Lines of one block of the view. */
const PIECE_LINES = 20;
/** How far above its end the panel still counts as following the log. */
const FOLLOW_SLACK_PX = 4;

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
          (onClick)="clear()"
        />
      </div>
    </div>
    <div class="log log-palette empty" dir="ltr" #box>
      <pre data-test="strategy-log" #view></pre>
    </div>
  `,
  styleUrl: './strategy-log-tab.component.css',
})
export class StrategyLogTabComponent implements OnInit {
  private readonly api = inject(BotsService);
  private readonly logs = inject(BotLogs);

  readonly botId = input.required<number>();
  readonly symbol = input.required<string>();
  readonly strategy = input.required<LogTab>();
  /** Runs the strategy; the button waits for it. */
  readonly run = input<(() => Promise<void>) | null>(null);

  protected readonly info = computed(() => logTabInfo(this.strategy()));
  protected readonly running = signal(false);
  private readonly key = computed(() => streamKey(this.symbol(), this.strategy()));
  private readonly buffer = computed(() => this.logs.buffer(this.key()));
  private readonly view = viewChild.required<ElementRef<HTMLPreElement>>('view');
  private readonly box = viewChild.required<ElementRef<HTMLDivElement>>('box');
  /** Whether the panel is at its end; scrolled up, the reader's lines stay put until they return. */
  private following = true;
  /** The pieces the view holds, oldest first, one element each. */
  private pieces: ShownPiece[] = [];
  private seen: { key: string; resets: number; added: number } | null = null;
  private highlightTimer: ReturnType<typeof setTimeout> | undefined;

  constructor() {
    // The view is written directly, and only with what is new: a long streamed log must cost
    // neither a template pass nor a fresh layout of everything shown per batch.
    effect(() => this.show(this.key(), this.buffer()()));
    const destroyed = inject(DestroyRef);
    destroyed.onDestroy(() => clearTimeout(this.highlightTimer));
    afterNextRender(() => {
      const box = this.box().nativeElement;
      // The panel runs end first: 0 is its end, scrolling up goes negative.
      const onScroll = () => {
        const was = this.following;
        this.following = box.scrollTop > -FOLLOW_SLACK_PX;
        if (this.following && !was) this.show(this.key(), this.buffer()());
      };
      box.addEventListener('scroll', onScroll, { passive: true });
      destroyed.onDestroy(() => box.removeEventListener('scroll', onScroll));
      whenIdle(warmColouring);
    });
  }

  ngOnInit(): void {
    afterFrame(() => void this.readStored());
  }

  /** Empties the screen's buffer only; the stored log stays. */
  protected clear(): void {
    this.logs.clear(this.key());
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
    if (this.buffer()().text) return;
    const answer = await firstValueFrom(this.api.logs(this.symbol(), this.strategy())).catch(() => null);
    if (answer?.content) this.logs.fill(this.key(), answer.content);
  }

  private show(key: string, buffer: LogBuffer): void {
    const same = this.seen?.key === key && this.seen.resets === buffer.resets;
    if (same && !this.following) return;
    const delta = this.seen?.key === key ? logDelta(this.seen, buffer) : null;
    this.seen = { key, resets: buffer.resets, added: buffer.added };
    if (delta === '') return;
    const pre = this.view().nativeElement;
    if (delta === null || lineCount(delta) > SHOWN_LOG_LINES) {
      pre.textContent = '';
      this.pieces = [];
      this.append(pre, logTail(buffer.text));
    } else this.append(pre, delta);
    this.box().nativeElement.classList.toggle('empty', !this.pieces.length);
    clearTimeout(this.highlightTimer);
    if (this.pieces.length) this.highlightTimer = setTimeout(() => this.colourEnd(pre), HIGHLIGHT_DELAY_MS);
  }

  private append(pre: HTMLPreElement, text: string): void {
    for (const piece of splitLines(text, PIECE_LINES)) {
      const element = pieceElement(lineCount(piece));
      element.textContent = piece;
      pre.appendChild(element);
      this.pieces.push({ element, text: piece, lines: lineCount(piece), coloured: false });
    }
    const drop = piecesToDrop(
      this.pieces.map((p) => p.lines),
      SHOWN_LOG_LINES,
    );
    for (const p of this.pieces.splice(0, drop)) p.element.remove();
  }

  /** Colours the newest lines, in one piece that replaces those it covers. */
  private colourEnd(pre: HTMLPreElement): void {
    const from = piecesToColour(this.pieces, HIGHLIGHT_LINES);
    if (from === this.pieces.length) return;
    const covered = this.pieces.splice(from);
    const text = covered.map((p) => p.text).join('');
    const end = logTail(text, HIGHLIGHT_LINES);
    const element = pieceElement(lineCount(text));
    element.innerHTML = escapeHtml(text.slice(0, text.length - end.length)) + highlightLog(end);
    pre.insertBefore(element, covered[0].element);
    for (const p of covered) p.element.remove();
    this.pieces.push({ element, text, lines: lineCount(text), coloured: true });
  }
}

/** The colouring's first use builds its grammar: done while the page is idle, not when a log settles. */
function warmColouring(): void {
  highlightLog('INFO 1');
}

function whenIdle(run: () => void): void {
  if (typeof requestIdleCallback === 'function') requestIdleCallback(run, { timeout: 2000 });
  else setTimeout(run, 500);
}

/**
 * A block of the view. Blocks scrolled out of sight skip layout and paint, sized by their line
 * count until they have been laid out once, so a fast stream lays out only what the panel shows.
 */
function pieceElement(lines: number): HTMLElement {
  const element = document.createElement('div');
  element.style.contentVisibility = 'auto';
  element.style.containIntrinsicBlockSize = `auto ${lines}lh`;
  return element;
}

interface ShownPiece {
  element: HTMLElement;
  text: string;
  lines: number;
  coloured: boolean;
}

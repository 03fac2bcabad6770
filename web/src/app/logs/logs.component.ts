import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  ElementRef,
  afterRenderEffect,
  computed,
  inject,
  signal,
  viewChild,
} from '@angular/core';
import { FormsModule } from '@angular/forms';
import { firstValueFrom } from 'rxjs';
import { ButtonModule } from 'primeng/button';
import { DialogModule } from 'primeng/dialog';
import { InputTextModule } from 'primeng/inputtext';
import { TextareaModule } from 'primeng/textarea';
import { downloadBlob } from '../core/download-file';
import { SocketEnvelope } from '../core/hub-connection';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { LogEntry, LogsService, SupportAccount } from '../core/logs.service';
import { SocketPageBase } from '../core/page-base';
import { highlightLog } from './log-highlight';
import {
  BUG_MESSAGE,
  BUG_SUBJECT,
  LOG_TAIL_LINES,
  bugReportValid,
  downloadName,
  streamLine,
  viewHeight,
} from './logs-logic';

const LIVE = '__live__';
const RESIZE_SETTLE_MS = 200;

/** The live UI stream and the engine's log files. */
@Component({
  selector: 'app-logs',
  imports: [FormsModule, ButtonModule, DialogModule, InputTextModule, TextareaModule, TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './logs.component.html',
  styleUrls: ['../config/screen.css', './logs.component.css'],
})
export class LogsComponent extends SocketPageBase {
  private readonly logs = inject(LogsService);
  private readonly texts = inject(I18nService);

  protected readonly tabs = signal<LogEntry[]>([]);
  protected readonly liveTitle = signal('');
  protected readonly active = signal<string>(LIVE);
  protected readonly live = signal('');
  protected readonly fileText = signal('');
  protected readonly loading = signal(false);
  protected readonly height = signal(380);
  protected readonly bugOpen = signal(false);
  protected readonly bugSubject = signal('');
  protected readonly bugMessage = signal('');
  protected readonly supportMail = signal('');
  protected readonly sending = signal(false);
  protected readonly liveKey = LIVE;
  protected readonly bugLimits = { subject: BUG_SUBJECT, message: BUG_MESSAGE };

  protected readonly text = computed(() => (this.active() === LIVE ? this.live() : this.fileText()));
  protected readonly markup = computed(() => highlightLog(this.text()));
  protected readonly bugValid = computed(() => bugReportValid(this.bugSubject(), this.bugMessage()));
  private readonly view = viewChild<ElementRef<HTMLElement>>('view');

  constructor() {
    super();
    void this.loadTabs();
    this.connectWs();
    afterRenderEffect(() => {
      this.markup();
      const el = this.view()?.nativeElement;
      if (el) el.scrollTop = el.scrollHeight;
    });
    let timer: ReturnType<typeof setTimeout> | undefined;
    const onResize = () => {
      clearTimeout(timer);
      timer = setTimeout(() => this.measure(), RESIZE_SETTLE_MS);
    };
    window.addEventListener('resize', onResize);
    setTimeout(() => this.measure());
    inject(DestroyRef).onDestroy(() => {
      clearTimeout(timer);
      window.removeEventListener('resize', onResize);
    });
  }

  private measure(): void {
    const top = this.view()?.nativeElement.getBoundingClientRect().top ?? 0;
    this.height.set(viewHeight(window.innerHeight, top));
  }

  private async loadTabs(): Promise<void> {
    try {
      const list = (await firstValueFrom(this.logs.list(), { defaultValue: [] })) ?? [];
      const shown = list.filter((l) => !l.Retired);
      this.liveTitle.set(shown.find((l) => l.LogType === 'ui')?.TabTitle ?? '');
      this.tabs.set(shown.filter((l) => l.LogType !== 'ui'));
    } catch (error) {
      this.logNotifyError(error, this.texts.t('Loading the log list failed'));
    }
  }

  override onOpen(): void {
    this.hub.doSend({ Type: 2, From: this.currentStoredUser?.userName ?? '', Message: '' });
  }

  override onMessage(envelope: SocketEnvelope): void {
    if (envelope.Type === 0 && (!envelope.Key || envelope.Key === 'ui')) {
      const line = streamLine(envelope.Message);
      this.live.update((t) => (t ? `${t}\n${line}` : line));
    } else if (envelope.Type === 2) {
      this.live.set(streamLine(envelope.Message));
    }
  }

  protected async open(name: string): Promise<void> {
    this.active.set(name);
    if (name !== LIVE) await this.loadFile(name);
  }

  private async loadFile(name: string): Promise<void> {
    this.loading.set(true);
    try {
      this.fileText.set(
        (await firstValueFrom(this.logs.content(name, LOG_TAIL_LINES), { defaultValue: '' })) ?? '',
      );
    } catch (error) {
      this.fileText.set('');
      this.logNotifyError(error);
    } finally {
      this.loading.set(false);
    }
  }

  protected title(): string {
    if (this.active() === LIVE) return this.liveTitle() || this.texts.t('UI log');
    return this.tabs().find((t) => t.Name === this.active())?.TabTitle ?? this.active();
  }

  protected clear(): void {
    if (this.active() === LIVE) {
      this.hub.doSend({ Type: 1, From: this.currentStoredUser?.userName ?? '', Message: '' });
      this.live.set('');
      this.logNotifyInfo(this.texts.t('UI log stream cleared'));
    } else this.fileText.set('');
  }

  protected async refresh(): Promise<void> {
    if (this.active() === LIVE) this.onOpen();
    else await this.loadFile(this.active());
    this.logNotifySuccess(this.texts.t('Logs refreshed'));
  }

  protected async copy(): Promise<void> {
    const text = this.text();
    if (!text) {
      this.logNotifyWarning(this.texts.t('No log content to copy'));
      return;
    }
    try {
      await navigator.clipboard.writeText(text);
      this.logNotifySuccess(this.texts.t('Log copied to clipboard'));
    } catch (error) {
      this.logNotifyError(error);
    }
  }

  protected download(): void {
    const text = this.text();
    if (!text) {
      this.logNotifyWarning(this.texts.t('No log content to download'));
      return;
    }
    downloadBlob(
      new Blob([text], { type: 'text/plain;charset=utf-8' }),
      downloadName(this.title(), new Date()),
    );
  }

  protected async openBugReport(): Promise<void> {
    this.bugOpen.set(true);
    try {
      const account = await firstValueFrom(this.logs.supportAccount(), {
        defaultValue: {} as SupportAccount,
      });
      this.supportMail.set(account?.email ?? account?.Email ?? '');
    } catch {
      this.supportMail.set('');
    }
  }

  protected async sendBugReport(): Promise<void> {
    if (!this.bugValid() || this.sending()) return;
    this.sending.set(true);
    try {
      await firstValueFrom(this.logs.bugReport(this.bugSubject().trim(), this.bugMessage().trim()), {
        defaultValue: '',
      });
      this.logNotifySuccess(this.texts.t('Bug report sent'));
      this.bugOpen.set(false);
      this.bugSubject.set('');
      this.bugMessage.set('');
    } catch (error) {
      this.logNotifyError(error, this.texts.t('Could not send the bug report'));
    } finally {
      this.sending.set(false);
    }
  }
}

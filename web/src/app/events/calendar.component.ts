import {
  ChangeDetectionStrategy,
  Component,
  ElementRef,
  OnDestroy,
  afterNextRender,
  effect,
  inject,
  input,
  output,
  viewChild,
} from '@angular/core';
import { Calendar, EventInput, LocaleInput } from '@fullcalendar/core';
import dayGridPlugin from '@fullcalendar/daygrid';
import interactionPlugin from '@fullcalendar/interaction';
import timeGridPlugin from '@fullcalendar/timegrid';
import { I18nService } from '../core/i18n/i18n.service';

// FullCalendar's own locale files, loaded only for the language in use.
const LOCALES: Record<string, () => Promise<{ default: LocaleInput }>> = {
  ar: () => import('@fullcalendar/core/locales/ar'),
  de: () => import('@fullcalendar/core/locales/de'),
  es: () => import('@fullcalendar/core/locales/es'),
  ja: () => import('@fullcalendar/core/locales/ja'),
  ko: () => import('@fullcalendar/core/locales/ko'),
  'pt-BR': () => import('@fullcalendar/core/locales/pt-br'),
  ru: () => import('@fullcalendar/core/locales/ru'),
  'zh-CN': () => import('@fullcalendar/core/locales/zh-cn'),
};

/** A click on the calendar's background: a whole day in the month view, a slot in the others. */
export interface DayClick {
  date: Date;
  allDay: boolean;
}

/** A month, week or day calendar drawing the given entries. */
@Component({
  selector: 'app-calendar',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `<div #host class="calendar" data-test="calendar"></div>`,
  styles: `
    /* The calendar's own colours follow the shell's theme. */
    :host ::ng-deep .fc {
      --fc-page-bg-color: var(--app-surface);
      --fc-neutral-bg-color: var(--app-hover);
      --fc-border-color: var(--app-border);
      --fc-today-bg-color: rgb(250 204 21 / 0.15);
      --fc-list-event-hover-bg-color: var(--app-hover);
    }
    :host ::ng-deep .fc a {
      color: inherit;
      text-decoration: none;
    }
    :host ::ng-deep .fc-event {
      cursor: pointer;
    }
    :host ::ng-deep .event--high .fc-event-title {
      font-weight: 700;
    }
    :host ::ng-deep .event--raised {
      opacity: 0.6;
    }
  `,
})
export class CalendarComponent implements OnDestroy {
  private readonly i18n = inject(I18nService);
  private readonly host = viewChild.required<ElementRef<HTMLElement>>('host');
  private calendar: Calendar | null = null;

  /** What the calendar shows. */
  readonly entries = input<EventInput[]>([]);
  /** The first day of the shown month (or week or day) after each move. */
  readonly shown = output<Date>();
  /** A click on an empty day or time slot. */
  readonly dayClicked = output<DayClick>();
  /** A click on an entry, with its id. */
  readonly entryClicked = output<string>();

  constructor() {
    afterNextRender(() => void this.create());
    effect(() => {
      const entries = this.entries();
      if (!this.calendar) return;
      this.calendar.removeAllEventSources();
      this.calendar.addEventSource(entries);
    });
  }

  private async create(): Promise<void> {
    const code = this.i18n.localeInfo().code;
    let locale: LocaleInput | undefined;
    try {
      locale = (await LOCALES[code]?.())?.default;
    } catch (error) {
      console.error('[Events] The calendar texts of this language could not be loaded:', error);
    }
    const calendar = new Calendar(this.host().nativeElement, {
      plugins: [dayGridPlugin, timeGridPlugin, interactionPlugin],
      initialView: 'dayGridMonth',
      headerToolbar: {
        left: 'prev,next today',
        center: 'title',
        right: 'dayGridMonth,timeGridWeek,timeGridDay',
      },
      ...(locale ? { locales: [locale], locale: locale.code } : {}),
      direction: this.i18n.localeInfo().dir === 'rtl' ? 'rtl' : 'ltr',
      height: 'auto',
      dayMaxEvents: 4,
      eventDisplay: 'block',
      eventTimeFormat: { hour: '2-digit', minute: '2-digit', hour12: false },
      datesSet: (arg) => this.shown.emit(arg.view.currentStart),
      dateClick: (arg) => this.dayClicked.emit({ date: arg.date, allDay: arg.allDay }),
      eventClick: (arg) => {
        arg.jsEvent.preventDefault();
        this.entryClicked.emit(arg.event.id);
      },
      eventSources: [this.entries()],
    });
    this.calendar = calendar;
    calendar.render();
  }

  ngOnDestroy(): void {
    this.calendar?.destroy();
    this.calendar = null;
  }
}

import { ChangeDetectionStrategy, Component, computed, inject, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { firstValueFrom } from 'rxjs';
import { ButtonModule } from 'primeng/button';
import { CheckboxModule } from 'primeng/checkbox';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { tk } from '../core/i18n/translate';
import { IconComponent } from '../core/icon.component';
import { PageBase } from '../core/page-base';
import { escapeHtml } from '../logs/logs-logic';
import { ConfirmBoxComponent, ConfirmRequest } from '../properties/confirm-box.component';
import { CalendarComponent, DayClick } from './calendar.component';
import { EventDialogComponent, EventDraft } from './event-dialog.component';
import { CalendarEvent, EventType, EventsApiService } from './events-api';
import {
  BUILT_IN_TYPES,
  activeTypes,
  calendarEntry,
  eventStatistics,
  loadedRange,
  randomPresetColor,
  statisticsMonths,
} from './events-logic';
import { EventStatsComponent } from './event-stats.component';
import { TypeDialogComponent } from './type-dialog.component';

const DEFAULT_HOUR = 9;

/** The events calendar: types, events of the shown months, and six months of statistics. */
@Component({
  selector: 'app-events',
  imports: [
    FormsModule,
    ButtonModule,
    CheckboxModule,
    TPipe,
    IconComponent,
    CalendarComponent,
    EventDialogComponent,
    TypeDialogComponent,
    EventStatsComponent,
    ConfirmBoxComponent,
  ],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './events.component.html',
  styleUrls: ['../config/screen.css', './events.component.css'],
})
export class EventsComponent extends PageBase {
  private readonly api = inject(EventsApiService);
  protected readonly i18n = inject(I18nService);

  protected readonly types = signal<EventType[]>([]);
  protected readonly retiredShown = signal(false);
  protected readonly filterTyp = signal(0);
  protected readonly events = signal<CalendarEvent[]>([]);
  protected readonly statsEvents = signal<CalendarEvent[]>([]);
  protected readonly eventDraft = signal<EventDraft | null>(null);
  protected readonly typeDraft = signal<EventType | null>(null);
  protected readonly confirm = signal<ConfirmRequest | null>(null);
  protected readonly busy = signal(false);
  private readonly shownStart = signal<Date | null>(null);
  private eventsRequest = 0;

  /** The types events can be given. */
  protected readonly offered = computed(() => activeTypes(this.types()));
  /** The chips of the legend: the offered types, plus retired ones when asked. */
  protected readonly legend = computed(() =>
    this.retiredShown() ? [...this.offered(), ...this.types().filter((t) => t.Retired)] : this.offered(),
  );
  protected readonly entries = computed(() => this.events().map((e) => calendarEntry(e, this.types())));
  protected readonly statistics = computed(() =>
    eventStatistics(this.statsEvents(), this.types(), new Date()),
  );

  constructor() {
    super();
    void this.loadTypes();
    void this.loadStatistics();
  }

  protected isBuiltIn(t: EventType): boolean {
    return BUILT_IN_TYPES.includes(t);
  }

  protected async loadTypes(): Promise<void> {
    try {
      this.types.set((await firstValueFrom(this.api.eventTypes(true))) ?? []);
    } catch (error) {
      this.logNotifyError(error, this.i18n.t('Loading event types failed'));
    }
  }

  protected onShown(start: Date): void {
    this.shownStart.set(start);
    void this.loadEvents();
  }

  protected setFilter(typ: number): void {
    this.filterTyp.set(this.filterTyp() === typ ? 0 : typ);
    void this.loadEvents();
  }

  private async loadEvents(): Promise<void> {
    const start = this.shownStart();
    if (!start) return;
    const { from, to } = loadedRange(start);
    const request = ++this.eventsRequest;
    try {
      const list = await firstValueFrom(
        this.api.events(this.filterTyp(), from.toISOString(), to.toISOString()),
      );
      // An answer for a month the user has already left is dropped.
      if (request === this.eventsRequest) this.events.set(list ?? []);
    } catch (error) {
      if (request === this.eventsRequest) this.logNotifyError(error, this.i18n.t('Loading events failed'));
    }
  }

  private async loadStatistics(): Promise<void> {
    const { from, to } = statisticsMonths(new Date());
    try {
      this.statsEvents.set(
        (await firstValueFrom(this.api.events(0, from.toISOString(), to.toISOString()))) ?? [],
      );
    } catch (error) {
      this.logNotifyError(error, this.i18n.t('Loading events failed'));
    }
  }

  protected newEvent(click?: DayClick): void {
    const when = click ? new Date(click.date) : new Date();
    if (!click || click.allDay) when.setHours(click ? DEFAULT_HOUR : when.getHours() + 1, 0, 0, 0);
    const typ = this.filterTyp() || this.offered()[0]?.Id || 0;
    this.eventDraft.set({
      Id: 0,
      Name: '',
      Happentime: when.toISOString(),
      Typ: typ,
      Importance: 1,
      Raised: false,
      Params: '',
    });
  }

  protected openEvent(id: string): void {
    const found = this.events().find((e) => String(e.Id) === id);
    if (found) this.eventDraft.set({ ...found });
  }

  protected async saveEvent(draft: EventDraft): Promise<void> {
    await this.write(async () => {
      if (draft.Id) await firstValueFrom(this.api.updateEvent(draft));
      else {
        const { Id: _, ...fresh } = draft;
        await firstValueFrom(this.api.addEvent(fresh));
      }
      this.logNotifySuccess(this.i18n.t(draft.Id ? tk('Event saved') : tk('Event added')));
      this.eventDraft.set(null);
    }, this.i18n.t('Saving the event failed'));
  }

  protected askRemoveEvent(event: EventDraft): void {
    this.confirm.set({
      title: this.i18n.t('Delete Event'),
      html: escapeHtml(this.i18n.t('Delete the event "{name}"?', { name: event.Name })),
      accept: () =>
        void this.write(async () => {
          await firstValueFrom(this.api.removeEvent(event));
          this.logNotifySuccess(this.i18n.t('Event deleted'));
          this.eventDraft.set(null);
        }, this.i18n.t('Deleting the event failed')),
    });
  }

  protected newType(): void {
    this.typeDraft.set({ Id: 0, Name: '', Color: randomPresetColor(), Description: '', Retired: false });
  }

  protected editType(t: EventType): void {
    if (!this.isBuiltIn(t)) this.typeDraft.set({ ...t });
  }

  protected async saveType(t: EventType): Promise<void> {
    await this.write(async () => {
      if (t.Id) await firstValueFrom(this.api.updateEventType(t));
      else {
        const { Id: _, ...fresh } = t;
        await firstValueFrom(this.api.addEventType(fresh));
      }
      this.logNotifySuccess(this.i18n.t(t.Id ? tk('Event type saved') : tk('Event type added')));
      this.typeDraft.set(null);
      await this.loadTypes();
    }, this.i18n.t('Saving the event type failed'));
  }

  protected askRemoveType(t: EventType): void {
    this.confirm.set({
      title: this.i18n.t('Delete Event Type'),
      html: escapeHtml(this.i18n.t('Delete the event type "{name}"?', { name: t.Name })),
      accept: () =>
        void this.write(async () => {
          await firstValueFrom(this.api.removeEventType(t.Id));
          this.logNotifySuccess(this.i18n.t('Event type deleted'));
          this.typeDraft.set(null);
          if (this.filterTyp() === t.Id) this.filterTyp.set(0);
          await this.loadTypes();
        }, this.i18n.t('Deleting the event type failed')),
    });
  }

  // One write at a time; afterwards the calendar and the statistics show the vault again.
  private async write(work: () => Promise<void>, failure: string): Promise<void> {
    if (this.busy()) return;
    this.busy.set(true);
    try {
      await work();
      await Promise.all([this.loadEvents(), this.loadStatistics()]);
    } catch (error) {
      this.logNotifyError(error, failure);
    } finally {
      this.busy.set(false);
    }
  }
}

import { Injectable } from '@angular/core';
import { Observable } from 'rxjs';
import { ApiServiceBase } from '../core/api-service-base';

/** A kind of calendar event with its colour. */
export interface EventType {
  Id: number;
  Name: string;
  Color: string;
  Description: string;
  Retired: boolean;
}

/** 1 Low, 2 Medium, 3 High. */
export type Importance = 1 | 2 | 3;

/** One calendar event; `Happentime` is ISO-8601 UTC. */
export interface CalendarEvent {
  Id: number;
  Name: string;
  Happentime: string;
  Typ: number;
  Importance: Importance;
  Raised: boolean;
  Params: string;
}

const BASE = '/api/bots';

/** The engine's events calendar records. */
@Injectable({ providedIn: 'root' })
export class EventsApiService extends ApiServiceBase {
  eventTypes(showRetired: boolean): Observable<EventType[]> {
    return this.getJson(`${BASE}/EventTypes`, { showRetired });
  }
  /** Replies the new id as text. */
  addEventType(type: Omit<EventType, 'Id'>): Observable<string> {
    return this.postText(`${BASE}/AddEventType`, type);
  }
  updateEventType(type: EventType): Observable<EventType> {
    return this.postJson(`${BASE}/UpdateEventType`, type);
  }
  removeEventType(id: number): Observable<unknown> {
    return this.deleteJson(`${BASE}/RemoveEventType/${encodeURIComponent(String(id))}`);
  }
  /** Events of type `typ` (0 for all) from `from` up to `to`, both ISO-8601 UTC. */
  events(typ: number, from: string, to: string): Observable<CalendarEvent[]> {
    return this.getJson(`${BASE}/Events`, { typ, from, to });
  }
  /** Replies the new id as text. */
  addEvent(event: Omit<CalendarEvent, 'Id'>): Observable<string> {
    return this.postText(`${BASE}/AddEvent`, event);
  }
  updateEvent(event: CalendarEvent): Observable<CalendarEvent> {
    return this.postJson(`${BASE}/UpdateEvent`, event);
  }
  removeEvent(event: CalendarEvent): Observable<unknown> {
    return this.deleteJson(`${BASE}/RemoveEvent`, event);
  }
}

import { Injectable, signal } from '@angular/core';
import { toObservable } from '@angular/core/rxjs-interop';
import { parseSession, SESSION_KEY, SessionRecord } from './session';

/** Owns the stored sign-in record; it survives reloads through local storage. */
@Injectable({ providedIn: 'root' })
export class SessionStore {
  private readonly record = signal<SessionRecord | null>(parseSession(localStorage.getItem(SESSION_KEY)));

  readonly current = this.record.asReadonly();
  readonly current$ = toObservable(this.record);

  store(record: SessionRecord): void {
    localStorage.setItem(SESSION_KEY, JSON.stringify(record));
    this.record.set(record);
  }

  clear(): void {
    localStorage.removeItem(SESSION_KEY);
    this.record.set(null);
  }
}

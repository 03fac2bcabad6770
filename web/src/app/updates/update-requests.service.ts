import { Injectable, signal } from '@angular/core';

/**
 * Whether the user asked for the update work under way. The host also checks on its own at start;
 * a failure of that check (no network, say) belongs on the Updates card and the header button, not
 * in a notice over every screen.
 */
@Injectable({ providedIn: 'root' })
export class UpdateRequests {
  private readonly askedFlag = signal(false);
  /** The Updates card is on screen and reports the flow itself. */
  readonly cardShown = signal(false);
  /** True from a user's check, download or restart until its notice is dismissed. */
  readonly asked = this.askedFlag.asReadonly();

  markAsked(): void {
    this.askedFlag.set(true);
  }

  clear(): void {
    this.askedFlag.set(false);
  }
}

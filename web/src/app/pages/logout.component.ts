import { ChangeDetectionStrategy, Component, inject } from '@angular/core';
import { RouterLink } from '@angular/router';
import { AppConfigService } from '../core/app-config.service';
import { AuthenticationService } from '../core/authentication.service';
import { TPipe } from '../core/i18n/pipes';

/** Signs out as soon as it is shown. */
@Component({
  selector: 'app-logout',
  imports: [RouterLink, TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <main class="center-page">
      <section class="card narrow">
        <h1>{{ "You've been signed out" | t }}</h1>
        <p>{{ 'Your session has ended securely.' | t }}</p>
        @if (isDesktopBuild()) {
          <p>{{ 'Sign in again to continue with the current vault, or choose a different one.' | t }}</p>
          <div class="actions">
            <a class="p-button" routerLink="/login">{{ 'Sign in again' | t }}</a>
            <a class="p-button p-button-secondary" routerLink="/vault">{{ 'Open vault selector' | t }}</a>
          </div>
        } @else {
          <p>{{ "Sign in again whenever you're ready to continue." | t }}</p>
          <div class="actions">
            <a class="p-button" routerLink="/login">{{ 'Sign in again' | t }}</a>
          </div>
          <p class="muted">
            {{ "For your security, close the browser window if you're on a shared device." | t }}
          </p>
        }
      </section>
    </main>
  `,
})
export class LogoutComponent {
  protected readonly isDesktopBuild = inject(AppConfigService).isDesktopBuild;

  constructor() {
    inject(AuthenticationService).logout();
  }
}

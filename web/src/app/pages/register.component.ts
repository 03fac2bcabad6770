import { ChangeDetectionStrategy, Component } from '@angular/core';
import { TPipe } from '../core/i18n/pipes';

/** A static registration form; accounts are created with a vault. */
@Component({
  selector: 'app-register',
  imports: [TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <main class="center-page">
      <section class="card narrow">
        <h1>{{ 'Register' | t }}</h1>
        <p class="muted">{{ 'Create your account' | t }}</p>
        <form class="stack" (submit)="$event.preventDefault()">
          <input
            class="p-inputtext"
            autocomplete="username"
            [placeholder]="'Username' | t"
            [attr.aria-label]="'Username' | t"
          />
          <input
            class="p-inputtext"
            type="email"
            autocomplete="email"
            [placeholder]="'Email' | t"
            [attr.aria-label]="'Email' | t"
          />
          <input
            class="p-inputtext"
            type="password"
            autocomplete="new-password"
            [placeholder]="'Password' | t"
            [attr.aria-label]="'Password' | t"
          />
          <input
            class="p-inputtext"
            type="password"
            autocomplete="new-password"
            [placeholder]="'Repeat password' | t"
            [attr.aria-label]="'Repeat password' | t"
          />
          <button type="submit" class="p-button">{{ 'Create Account' | t }}</button>
        </form>
      </section>
    </main>
  `,
})
export class RegisterComponent {}

import { ChangeDetectionStrategy, Component, inject, OnInit, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { Router, RouterLink } from '@angular/router';
import { firstValueFrom } from 'rxjs';
import { errorMessage } from '../core/api-error';
import { AuthenticationService } from '../core/authentication.service';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { VaultApiService } from '../vault/vault-api.service';
import { registrationProblem } from './registration';

/** The first account of a vault that has none: what a browser meets on a fresh server. */
@Component({
  selector: 'app-register',
  imports: [FormsModule, RouterLink, TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <main class="center-page">
      <section class="card narrow register-card">
        <h1>{{ 'Register' | t }}</h1>
        <p class="muted">{{ 'Create your account' | t }}</p>
        @if (closed()) {
          <p data-test="register-closed">{{ 'This vault already has an account; sign in.' | t }}</p>
          <a class="p-button" routerLink="/login">{{ 'Sign In' | t }}</a>
        } @else {
          <form class="stack" (ngSubmit)="submit()" novalidate>
            <input
              id="register-email"
              name="email"
              class="p-inputtext"
              type="email"
              autocomplete="email"
              [placeholder]="'Email' | t"
              [attr.aria-label]="'Email' | t"
              [(ngModel)]="email"
            />
            <input
              id="register-password"
              name="password"
              class="p-inputtext"
              type="password"
              autocomplete="new-password"
              [placeholder]="'Password' | t"
              [attr.aria-label]="'Password' | t"
              [(ngModel)]="password"
            />
            <input
              id="register-repeat"
              name="repeat"
              class="p-inputtext"
              type="password"
              autocomplete="new-password"
              [placeholder]="'Repeat password' | t"
              [attr.aria-label]="'Repeat password' | t"
              [(ngModel)]="repeat"
            />
            @if (error()) {
              <div class="error-box" role="alert" data-test="register-error">{{ error() }}</div>
            }
            <button type="submit" class="p-button" data-test="register-submit" [disabled]="busy()">
              {{ 'Create Account' | t }}
            </button>
          </form>
        }
      </section>
    </main>
  `,
})
export class RegisterComponent implements OnInit {
  private readonly api = inject(VaultApiService);
  private readonly auth = inject(AuthenticationService);
  private readonly router = inject(Router);
  private readonly i18n = inject(I18nService);

  protected email = '';
  protected password = '';
  protected repeat = '';
  protected readonly busy = signal(false);
  protected readonly error = signal('');
  /** The open vault already has accounts (or none is open): registering is not offered. */
  protected readonly closed = signal(false);

  async ngOnInit(): Promise<void> {
    const state = await this.auth.vaultState();
    this.closed.set(state !== null && (!state.open || state.hasAccounts || state.secured));
  }

  protected async submit(): Promise<void> {
    if (this.busy()) return;
    const problem = registrationProblem(this.email.trim(), this.password, this.repeat);
    if (problem) {
      this.error.set(this.i18n.t(problem));
      return;
    }
    this.busy.set(true);
    this.error.set('');
    try {
      await firstValueFrom(this.api.register(this.email.trim(), this.password));
      this.auth.logout();
      await this.auth.loginAndRedirect(this.email.trim(), this.password, '/config/wallets');
    } catch (error) {
      this.error.set(errorMessage(error));
    } finally {
      this.busy.set(false);
    }
  }
}

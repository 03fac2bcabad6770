import {
  ChangeDetectionStrategy,
  Component,
  computed,
  DestroyRef,
  inject,
  OnInit,
  signal,
} from '@angular/core';
import { toSignal } from '@angular/core/rxjs-interop';
import { FormsModule } from '@angular/forms';
import { ActivatedRoute, Router, RouterLink } from '@angular/router';
import { catchError, map, of } from 'rxjs';
import { ApiError, errorMessage } from '../core/api-error';
import { AppConfigService } from '../core/app-config.service';
import { AuthenticationService } from '../core/authentication.service';
import { TPipe } from '../core/i18n/pipes';
import { VaultApiService } from '../vault/vault-api.service';
import { buildEnvironmentLabel, safeReturnUrl } from './return-url';
import { retryAfterSeconds } from './sign-in-wait';

export const REMEMBER_EMAIL_KEY = 'brevant-remember-email';

/** The sign-in page. */
@Component({
  selector: 'app-login',
  imports: [FormsModule, RouterLink, TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './login.component.html',
})
export class LoginComponent implements OnInit {
  private readonly auth = inject(AuthenticationService);
  private readonly router = inject(Router);
  private readonly config = inject(AppConfigService);
  private readonly returnUrl = safeReturnUrl(inject(ActivatedRoute).snapshot.queryParamMap.get('returnUrl'));

  protected readonly isDesktopBuild = this.config.isDesktopBuild;
  protected readonly engine = computed(() => {
    try {
      const url = new URL(this.config.config().baseURL || location.origin);
      return { host: url.host, origin: url.origin };
    } catch {
      return { host: this.config.config().baseURL, origin: this.config.config().baseURL };
    }
  });
  protected readonly environmentLabel = computed(() => buildEnvironmentLabel(this.config.config().name));
  protected readonly version = toSignal(
    inject(VaultApiService)
      .buildVersion()
      .pipe(
        map((v) => v?.version?.trim() || ''),
        catchError(() => of('')),
      ),
    { initialValue: '' },
  );

  protected email = localStorage.getItem(REMEMBER_EMAIL_KEY) ?? '';
  protected password = '';
  protected remember = this.email !== '';
  protected readonly submitted = signal(false);
  protected readonly busy = signal(false);
  protected readonly opening = signal(false);
  protected readonly error = signal('');
  /** Seconds left before the engine takes another attempt; 0 when it takes one now. */
  protected readonly waitSeconds = signal(0);
  /** No vault is open in the engine: signing in cannot work until one is chosen. */
  protected readonly noVault = signal(false);
  private countdown: ReturnType<typeof setInterval> | null = null;

  constructor() {
    inject(DestroyRef).onDestroy(() => this.stopCountdown());
  }

  async ngOnInit(): Promise<void> {
    if (this.auth.isAuthenticated()) {
      void this.router.navigateByUrl('/');
      return;
    }
    if (!this.isDesktopBuild()) {
      // A vault nobody has registered in yet starts with its first account.
      const state = await this.auth.vaultState();
      if (state?.open && !state.hasAccounts && !state.secured) {
        void this.router.navigateByUrl('/register');
        return;
      }
      this.noVault.set(state !== null && !state.open);
    }
    if (this.isDesktopBuild()) {
      this.opening.set(true);
      const signedIn = await this.auth.tryBootstrap();
      this.opening.set(false);
      if (signedIn) {
        // Signing in already reloads the screen set.
        console.info('[Login] Bootstrap auto-login succeeded, redirecting');
        void this.router.navigateByUrl(this.returnUrl);
      }
    }
  }

  protected async submit(): Promise<void> {
    this.submitted.set(true);
    if (!this.email.trim() || this.busy() || this.waitSeconds() > 0) return;
    this.busy.set(true);
    this.error.set('');
    try {
      await this.auth.loginAndRedirect(this.email.trim(), this.password, this.returnUrl);
      if (this.remember) localStorage.setItem(REMEMBER_EMAIL_KEY, this.email.trim());
      else localStorage.removeItem(REMEMBER_EMAIL_KEY);
    } catch (error) {
      const wait = error instanceof ApiError ? retryAfterSeconds(error) : null;
      if (wait !== null) this.startCountdown(wait);
      else this.error.set(errorMessage(error));
    } finally {
      this.busy.set(false);
    }
  }

  private startCountdown(seconds: number): void {
    this.stopCountdown();
    this.waitSeconds.set(seconds);
    this.countdown = setInterval(() => {
      this.waitSeconds.update((n) => Math.max(0, n - 1));
      if (this.waitSeconds() === 0) this.stopCountdown();
    }, 1000);
  }

  private stopCountdown(): void {
    if (this.countdown !== null) clearInterval(this.countdown);
    this.countdown = null;
  }
}

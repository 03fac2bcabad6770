import { ChangeDetectionStrategy, Component } from '@angular/core';
import { RouterLink } from '@angular/router';
import { TPipe } from '../core/i18n/pipes';

/** The vault selector's place in the desktop build; until it lands, it leads to the sign-in page. */
@Component({
  selector: 'app-vault',
  imports: [RouterLink, TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <main class="center-page">
      <section class="card narrow">
        <img src="assets/img/brand/logo.png" alt="" class="brand-logo" />
        <h1>Brevant</h1>
        <h2>{{ 'Vault Selector' | t }}</h2>
        <p>{{ 'This screen is coming soon.' | t }}</p>
        <a class="p-button" routerLink="/login">{{ 'Sign In' | t }}</a>
      </section>
    </main>
  `,
})
export class VaultComponent {}

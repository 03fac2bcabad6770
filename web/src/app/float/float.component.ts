import {
  ChangeDetectionStrategy,
  Component,
  OnInit,
  computed,
  inject,
  signal,
  viewChild,
} from '@angular/core';
import { TPipe } from '../core/i18n/pipes';
import { FloatStore } from './float-store';
import { FloatWalletComponent } from './float-wallet.component';
import { FloatWizardComponent } from './float-wizard.component';
import { LinkedAddressesComponent } from './linked-addresses.component';

/** The Float wallet page: a capped hot wallet that pays out only to the user's own addresses. */
@Component({
  selector: 'app-float',
  imports: [TPipe, FloatWizardComponent, FloatWalletComponent, LinkedAddressesComponent],
  providers: [FloatStore],
  changeDetection: ChangeDetectionStrategy.OnPush,
  styleUrls: ['./float.component.css'],
  template: `
    <section class="float-page" data-test="float-page">
      <header class="page-head">
        <div class="grow">
          <h2>{{ 'Float wallet' | t }}</h2>
          <p class="muted">
            {{ 'A hot wallet: it sends only to your Ledger allowlist or into a guarded swap.' | t }}
          </p>
        </div>
        <button
          type="button"
          data-test="open-linked"
          [disabled]="!store.status()?.Exists"
          (click)="openLinked()"
        >
          {{ 'Linked Addresses' | t }}
        </button>
        <button
          type="button"
          data-test="toggle-addresses"
          [attr.title]="(showAddresses() ? 'Hide addresses' : 'Show addresses') | t"
          (click)="showAddresses.set(!showAddresses())"
        >
          {{ showAddresses() ? '🙈' : '👁' }}
        </button>
        <button
          type="button"
          data-test="refresh"
          [disabled]="store.loading() || store.balancesLoading()"
          (click)="store.refresh()"
        >
          {{ 'Refresh' | t }}
        </button>
      </header>

      @if (!store.status()) {
        <p class="muted" data-test="float-loading">
          <span class="spinner"></span> {{ 'Loading the float wallet and its balances…' | t }}
        </p>
      } @else {
        @for (warning of store.status()!.Warnings; track $index) {
          <div class="warning-box" data-test="float-warning">{{ warning | t }}</div>
        }
        @if (showWizard()) {
          <app-float-wizard (finished)="wizardOpen.set(false)" />
        } @else {
          <app-float-wallet [showAddresses]="showAddresses()" (deleted)="wizardOpen.set(true)" />
        }
      }
      <app-linked-addresses [(open)]="linkedOpen" />
    </section>
  `,
})
export class FloatComponent implements OnInit {
  protected readonly store = inject(FloatStore);
  private readonly wizard = viewChild(FloatWizardComponent);

  protected readonly showAddresses = signal(false);
  protected readonly linkedOpen = signal(false);
  /** The wizard stays on screen through its words, confirmation and Ledger steps. */
  protected readonly wizardOpen = signal(false);
  protected readonly showWizard = computed(() => {
    const exists = this.store.status()?.Exists ?? false;
    const step = this.wizard()?.step() ?? 'idle';
    return !exists || this.wizardOpen() || step !== 'idle';
  });

  ngOnInit(): void {
    void this.store.refresh();
  }

  protected openLinked(): void {
    this.linkedOpen.set(true);
    void this.store.loadLists();
  }
}

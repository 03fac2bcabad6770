import {
  ChangeDetectionStrategy,
  Component,
  ElementRef,
  computed,
  effect,
  inject,
  input,
  output,
  signal,
  viewChild,
} from '@angular/core';
import { FormsModule } from '@angular/forms';
import { firstValueFrom } from 'rxjs';
import { ButtonModule } from 'primeng/button';
import { DialogModule } from 'primeng/dialog';
import { InputTextModule } from 'primeng/inputtext';
import { Account, EntitiesService } from '../../core/entities.service';
import { FeatureService } from '../../core/feature.service';
import { ScreenId } from '../../core/features';
import { I18nService } from '../../core/i18n/i18n.service';
import { TPipe } from '../../core/i18n/pipes';
import { NotifyService } from '../../core/notify.service';
import { AccountTxnComponent } from '../../spending/account-txn.component';
import { balanceText } from './wallets-logic';

/** Sets an account's balance; while bookings are offered it also leads to the booking form. */
@Component({
  selector: 'app-balance-dialog',
  imports: [FormsModule, ButtonModule, DialogModule, InputTextModule, TPipe, AccountTxnComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <p-dialog
      [visible]="!!account()"
      (visibleChange)="!$event && closed.emit()"
      [header]="account()?.Description || ('Update' | t)"
      [modal]="true"
      [draggable]="false"
      [style]="{ width: mode() === 'txn' ? '560px' : '380px' }"
      appendTo="body"
      (onShow)="focusBalance()"
    >
      @if (mode() === 'balance') {
        <label for="balance-input">{{ 'Balance' | t }}</label>
        <input
          #balanceInput
          id="balance-input"
          pInputText
          class="w-full"
          inputmode="decimal"
          [ngModel]="balance()"
          (ngModelChange)="balance.set($event)"
          (keydown.enter)="save()"
          data-test="balance-input"
        />
      } @else {
        <app-account-txn
          [accountId]="account()!.Id"
          [currency]="account()!.Currency ?? ''"
          (saved)="onBookingSaved()"
          (back)="mode.set('balance')"
        />
      }
      <ng-template #footer>
        @if (mode() === 'balance') {
          @if (bookingsOffered()) {
            <p-button
              severity="secondary"
              [label]="'Transaction' | t"
              (onClick)="mode.set('txn')"
              data-test="balance-txn"
            />
          }
          <p-button
            [label]="'Update' | t"
            [disabled]="saving()"
            (onClick)="save()"
            data-test="balance-update"
          />
        }
      </ng-template>
    </p-dialog>
  `,
  styles: `
    label {
      display: block;
      margin-bottom: 0.35rem;
    }
    .w-full {
      width: 100%;
    }
  `,
})
export class BalanceDialogComponent {
  private readonly entities = inject(EntitiesService);
  private readonly notify = inject(NotifyService);
  private readonly i18n = inject(I18nService);
  private readonly features = inject(FeatureService);

  /** The account being updated; null hides the dialog. */
  readonly account = input<Account | null>(null);
  /** Fired after a saved balance or booking. */
  readonly saved = output<void>();
  /** Fired when the dialog closes. */
  readonly closed = output<void>();

  protected readonly mode = signal<'balance' | 'txn'>('balance');
  protected readonly balance = signal('');
  protected readonly saving = signal(false);
  protected readonly bookingsOffered = computed(() => this.features.isScreenEnabled(ScreenId.Transactions));
  private readonly balanceInput = viewChild<ElementRef<HTMLInputElement>>('balanceInput');

  constructor() {
    effect(() => {
      const account = this.account();
      this.mode.set('balance');
      this.balance.set(
        account?.Balance === null || account?.Balance === undefined ? '0' : String(account.Balance),
      );
    });
  }

  protected focusBalance(): void {
    const input = this.balanceInput()?.nativeElement;
    input?.focus();
    input?.select();
  }

  protected async save(): Promise<void> {
    const account = this.account();
    if (!account || this.saving()) return;
    const text = balanceText(this.balance());
    if (text === null) {
      this.notify.showToast(this.i18n.t('Enter a number for the balance.'), 'warning');
      return;
    }
    this.saving.set(true);
    try {
      await firstValueFrom(
        this.entities.putAccountState({
          AccountId: account.Id,
          Balance: text,
          Date: this.entities.transformDate(new Date()),
        }),
        { defaultValue: null },
      );
      this.saved.emit();
      this.closed.emit();
    } catch (error) {
      this.notify.showError(error);
    } finally {
      this.saving.set(false);
    }
  }

  /** The booking form saved: close and reload. */
  onBookingSaved(): void {
    this.saved.emit();
    this.closed.emit();
  }
}

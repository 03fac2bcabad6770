import {
  ChangeDetectionStrategy,
  Component,
  computed,
  effect,
  inject,
  input,
  output,
  signal,
} from '@angular/core';
import { FormsModule } from '@angular/forms';
import { ButtonModule } from 'primeng/button';
import { DialogModule } from 'primeng/dialog';
import { InputTextModule } from 'primeng/inputtext';
import { firstValueFrom } from 'rxjs';
import { Account } from '../core/entities.service';
import { EntityType } from '../core/entity-type';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { NotifyService } from '../core/notify.service';
import { CoinDraft, coinFromDraft, MetaSymbolRecord, symbolChoices, SymbolRecord } from './add-coin';
import { PortfolioCryptoService } from './portfolio-api';
import { addressHint } from './portfolio-format';
import { CoinType } from './portfolio-types';

const EMPTY_DRAFT: CoinDraft = {
  type: CoinType.DBRecord,
  accountId: 0,
  volume: '',
  price: '',
  target: '',
  address: '',
};

/** Adds a coin kept by hand or a cold-wallet address, optionally for one given coin. */
@Component({
  selector: 'app-add-coin-dialog',
  imports: [FormsModule, ButtonModule, DialogModule, InputTextModule, TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './add-coin-dialog.component.html',
  styleUrl: './portfolio-dialogs.css',
})
export class AddCoinDialogComponent {
  private readonly api = inject(PortfolioCryptoService);
  private readonly notify = inject(NotifyService);
  private readonly i18n = inject(I18nService);

  /** Whether the dialog is open. */
  readonly open = input(false);
  /** The coin the new record is for (an address of that coin), or null for any. */
  readonly metaSymbolId = input<number | null>(null);
  readonly symbols = input<SymbolRecord[]>([]);
  readonly metaSymbols = input<MetaSymbolRecord[]>([]);
  readonly accounts = input<Account[]>([]);
  /** Emitted after a coin was added. */
  readonly added = output<void>();
  readonly closed = output<void>();

  protected readonly draft = signal<CoinDraft>({ ...EMPTY_DRAFT });
  protected readonly choiceKey = signal('');
  protected readonly error = signal('');
  protected readonly saving = signal(false);
  protected readonly CoinType = CoinType;

  protected readonly choices = computed(() =>
    symbolChoices(this.symbols(), this.metaSymbols(), this.metaSymbolId(), (name) =>
      this.i18n.t('{name} coin (cold address)', { name }),
    ),
  );
  protected readonly choice = computed(() => this.choices().find((c) => c.key === this.choiceKey()) ?? null);
  protected readonly coldWallet = computed(
    () => this.choice()?.placeholder || this.draft().type === CoinType.ColdWallet,
  );
  protected readonly hint = computed(() => addressHint(this.choice()?.network ?? 0));

  constructor() {
    effect(() => {
      if (!this.open()) return;
      const forCoin = this.metaSymbolId() !== null;
      this.draft.set({ ...EMPTY_DRAFT, type: forCoin ? CoinType.ColdWallet : CoinType.DBRecord });
      this.choiceKey.set(this.choices()[0]?.key ?? '');
      this.error.set('');
    });
  }

  protected edit<K extends keyof CoinDraft>(key: K, value: CoinDraft[K]): void {
    this.draft.update((d) => ({ ...d, [key]: value }));
  }

  protected async save(): Promise<void> {
    const choice = this.choice();
    const checked = coinFromDraft(choice, this.draft(), choice?.placeholder ? 0 : undefined);
    if (typeof checked === 'string') {
      this.error.set(this.i18n.t(checked));
      return;
    }
    this.saving.set(true);
    try {
      if (choice!.placeholder) {
        const symbolId = await firstValueFrom(
          this.api.pushStore<number>(EntityType.Symbol, {
            MetasymbolId: choice!.metaSymbolId,
            Name: choice!.metaSymbolName,
            Description: `${choice!.metaSymbolName} coin`,
            NetworkType: choice!.network,
          }),
        );
        checked.SymbolId = symbolId;
      }
      await firstValueFrom(this.api.addCoin(checked));
      this.notify.showToast(this.i18n.t('Portfolio coin added successfully'), 'success');
      this.added.emit();
    } catch (e) {
      this.notify.showError(e, this.i18n.t('The coin could not be added'));
    } finally {
      this.saving.set(false);
    }
  }
}

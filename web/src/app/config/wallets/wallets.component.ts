import { tk } from '../../core/i18n/translate';
import { ChangeDetectionStrategy, Component, computed, inject, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { firstValueFrom } from 'rxjs';
import { ButtonModule } from 'primeng/button';
import { CheckboxModule } from 'primeng/checkbox';
import { Account, AssetKind, Terminal, Wallet } from '../../core/entities.service';
import { EntityType } from '../../core/entity-type';
import { AppConfigService } from '../../core/app-config.service';
import { TnPipe, TPipe } from '../../core/i18n/pipes';
import { IconComponent } from '../../core/icon.component';
import { EntityScreenBase } from '../../properties/entity-screen-base';
import { PropertiesComponent } from '../../properties/properties.component';
import { PROP_DEFS } from '../../properties/properties.component';
import { AssetPieComponent } from './asset-pie.component';
import { downloadWallets, exportLines } from './wallets-export';
import { BalanceDialogComponent } from './balance-dialog.component';
import {
  BALANCE_FULL_TINT,
  PERCENT_FULL_TINT,
  accountChoices,
  pieSlices,
  stampText,
  tintStyle,
} from './wallets-logic';

interface WalletRow {
  wallet: Wallet;
  accounts: Account[];
  terminals: Terminal[];
}

const ACCOUNT_TYPES = PROP_DEFS['Account']['System'].find((d) => d.name === 'Typ')?.items ?? [];

/** Wallets with their accounts and terminals, and where the money sits. */
@Component({
  selector: 'app-wallets',
  imports: [
    FormsModule,
    ButtonModule,
    CheckboxModule,
    TPipe,
    TnPipe,
    IconComponent,
    PropertiesComponent,
    AssetPieComponent,
    BalanceDialogComponent,
  ],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './wallets.component.html',
  styleUrls: ['../screen.css', './wallets.component.css'],
})
export class WalletsComponent extends EntityScreenBase {
  protected readonly isDesktopBuild = inject(AppConfigService).isDesktopBuild;
  protected readonly rows = signal<WalletRow[]>([]);
  protected readonly expanded = signal<ReadonlySet<number>>(new Set());
  protected readonly selectedWallet = signal<number | null>(null);
  protected readonly loading = signal(false);
  protected readonly currencyPie = signal<{ name: string; value: number }[]>([]);
  protected readonly cryptoPie = signal<{ name: string; value: number }[]>([]);
  protected readonly balanceAccount = signal<Account | null>(null);
  protected readonly retired = signal(false);
  protected readonly tools = [
    this.addButton(tk('Add Wallet')),
    this.addButton(tk('Add Account')),
    this.addButton(tk('Add Terminal')),
  ];
  protected readonly pies = computed(() => [
    { title: tk('Currencies'), slices: this.currencyPie() },
    { title: tk('Crypto'), slices: this.cryptoPie() },
  ]);
  protected readonly isAdmin = computed(() => this.currentStoredUser?.privilege === 'ADMIN');

  constructor() {
    super();
    this.reload();
  }

  override reload(): void {
    void this.loadWallets();
    this.loadPies();
  }

  private async loadWallets(): Promise<void> {
    this.loading.set(true);
    try {
      const wallets =
        (await firstValueFrom(this.entities.wallets(this.showRetired), { defaultValue: [] })) ?? [];
      const rows = await Promise.all(
        wallets.map(async (wallet) => {
          const [accounts, terminals] = await Promise.all([
            this.children<Account>(EntityType.Account, wallet.Id),
            this.children<Terminal>(EntityType.Terminal, wallet.Id),
          ]);
          return { wallet, accounts, terminals };
        }),
      );
      this.rows.set(rows);
      if (this.expanded().size === 0) this.expanded.set(new Set(rows.map((r) => r.wallet.Id)));
    } catch (error) {
      this.logNotifyError(error, this.i18n.t('Loading wallets failed'));
    } finally {
      this.loading.set(false);
    }
  }

  private async children<T>(type: EntityType, walletId: number): Promise<T[]> {
    const list = await firstValueFrom(
      this.entities.getChildren(EntityType.Wallet, type, walletId, this.showRetired),
      { defaultValue: [] },
    );
    return (list ?? []) as T[];
  }

  private loadPies(): void {
    this.entities.assetsDistribution(AssetKind.Currencies).subscribe({
      next: (shares) => this.currencyPie.set(pieSlices(shares)),
      error: (error) => this.logConsoleError(error),
    });
    this.entities.assetsDistribution(AssetKind.Crypto).subscribe({
      next: (shares) => this.cryptoPie.set(pieSlices(shares)),
      error: (error) => this.logConsoleError(error),
    });
  }

  protected setRetired(value: boolean): void {
    this.retired.set(value);
    this.onShowRetired(value);
  }

  protected toggle(id: number): void {
    const next = new Set(this.expanded());
    if (next.has(id)) next.delete(id);
    else next.add(id);
    this.expanded.set(next);
    this.selectedWallet.set(id);
  }

  protected typeName(typ: unknown): string {
    return ACCOUNT_TYPES.find((t) => t.ID === Number(typ))?.name ?? '';
  }

  protected shortStamp(value: unknown): string {
    return stampText(value);
  }

  protected tint(value: unknown, kind: 'balance' | 'percent'): string | null {
    return tintStyle(value, kind === 'balance' ? BALANCE_FULL_TINT : PERCENT_FULL_TINT);
  }

  private targetWallet(): number | null {
    const chosen = this.selectedWallet();
    if (chosen !== null && this.rows().some((r) => r.wallet.Id === chosen)) return chosen;
    const first = this.rows()[0]?.wallet.Id;
    if (first === undefined) {
      this.logNotifyWarning(this.i18n.t('Add a wallet first.'));
      return null;
    }
    return first;
  }

  protected async onTool(index: number): Promise<void> {
    if (index === 0) {
      const id = await this.addRecord('Wallet', {});
      if (id !== null) this.selectedWallet.set(id);
      return;
    }
    const walletId = this.targetWallet();
    if (walletId === null) return;
    if (index === 1) await this.addRecord('Account', { WalletId: walletId });
    else await this.addRecord('Terminal', { WalletId: walletId });
  }

  protected override async afterInsert(
    entity: string,
    id: number,
    _record: Record<string, unknown>,
  ): Promise<void> {
    if (entity === 'Account') {
      try {
        await firstValueFrom(
          this.entities.putAccountState({
            AccountId: id,
            Balance: '0',
            Date: this.entities.transformDate(new Date()),
          }),
          { defaultValue: null },
        );
      } catch (error) {
        this.logNotifyError(error);
      }
    }
    this.reload();
  }

  protected editWallet(wallet: Wallet): void {
    this.selectedWallet.set(wallet.Id);
    this.openProperties('Wallet', wallet, wallet.Id);
  }

  protected editAccount(account: Account): void {
    this.openProperties('Account', account, account.Id);
  }

  protected async editTerminal(terminal: Terminal): Promise<void> {
    this.openProperties('Terminal', terminal, terminal.Id);
    try {
      const accounts = await firstValueFrom(this.entities.getObjects<Account>(EntityType.Account, false), {
        defaultValue: [],
      });
      this.panel()?.setItems('AccountId', accountChoices(accounts ?? [], this.i18n.t('(none)')));
    } catch (error) {
      this.logConsoleError(error);
    }
  }

  protected async exportSheet(): Promise<void> {
    const header = [
      tk('Wallet'),
      tk('Account'),
      tk('Currency'),
      tk('Number'),
      tk('Type'),
      tk('Balance'),
      tk('Date'),
    ].map((h) => this.i18n.t(h));
    try {
      await downloadWallets(
        header,
        exportLines(this.rows(), (typ) => this.typeName(typ)),
      );
    } catch (error) {
      this.logNotifyError(error, this.i18n.t('Export failed'));
    }
  }

  protected deploy(terminal: Terminal): void {
    this.entities.subscribeNotify(this.entities.getText(`/api/experts/DeployScript/${terminal.Id}`));
  }

  protected generateDeployScripts(): void {
    this.entities.subscribeNotify(this.entities.getText('/api/experts/GenerateDeployScripts'));
  }
}

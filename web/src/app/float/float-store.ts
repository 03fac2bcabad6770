import { DestroyRef, Injectable, inject, signal } from '@angular/core';
import { firstValueFrom } from 'rxjs';
import { HubSocketService } from '../core/hub-socket.service';
import { I18nService } from '../core/i18n/i18n.service';
import { NotifyService } from '../core/notify.service';
import { FloatApi } from './float-api';
import { APP_NAMES, CHAIN_NAMES, mergeBalances } from './float-logic';
import {
  FloatAllowlistEntry,
  FloatBalance,
  FloatChain,
  FloatMirror,
  FloatStatus,
  FloatSwap,
  FloatWithdrawal,
} from './float-types';
import { LedgerUserError } from './ledger/ledger-apdu';
import type { LedgerClient } from './ledger/ledger-client';

const FLOAT_CHANGED_MESSAGE = 17;
const HISTORY_COUNT = 50;

/** The Float page's state: one owner, shared by the page's parts. */
@Injectable()
export class FloatStore {
  private readonly api = inject(FloatApi);
  private readonly notify = inject(NotifyService);
  private readonly i18n = inject(I18nService);
  private balancesRead: { balances: FloatBalance[]; total: number | null; loaded: boolean } | null = null;

  readonly status = signal<FloatStatus | null>(null);
  readonly allowlist = signal<FloatAllowlistEntry[]>([]);
  readonly withdrawals = signal<FloatWithdrawal[]>([]);
  readonly swaps = signal<FloatSwap[]>([]);
  readonly mirror = signal<FloatMirror | null>(null);
  readonly loading = signal(false);
  readonly balancesLoading = signal(false);
  readonly balancesSince = signal(0);
  /** Set while any user action runs; every action button waits for it. */
  readonly busy = signal(false);
  readonly now = signal(Date.now());
  /** The text of the Ledger step running, empty otherwise. */
  readonly ledgerStep = signal('');

  constructor() {
    const clock = setInterval(() => this.now.set(Date.now()), 1000);
    const hub = inject(HubSocketService).messages$.subscribe((m) => {
      if (Number(m.Type) === FLOAT_CHANGED_MESSAGE) void this.refresh();
    });
    inject(DestroyRef).onDestroy(() => {
      clearInterval(clock);
      hub.unsubscribe();
    });
  }

  async refresh(): Promise<void> {
    this.loading.set(true);
    try {
      const fresh = await firstValueFrom(this.api.status(false));
      const read = this.balancesRead;
      this.status.set(
        read
          ? { ...fresh, Balances: read.balances, BalanceUsd: read.total, BalancesLoaded: read.loaded }
          : fresh,
      );
      if (fresh.Exists) void this.loadBalances();
    } catch (error) {
      this.notify.showError(error, this.i18n.t('The float wallet could not be loaded'));
    } finally {
      this.loading.set(false);
    }
    void this.loadLists();
  }

  async loadLists(): Promise<void> {
    const quietly = async <T>(work: Promise<T>, apply: (v: T) => void) => {
      try {
        apply(await work);
      } catch {
        // background lists keep what they showed
      }
    };
    await Promise.all([
      quietly(firstValueFrom(this.api.allowlist()), (v) => this.allowlist.set(v)),
      quietly(firstValueFrom(this.api.swaps(HISTORY_COUNT)), (v) => this.swaps.set(v)),
      quietly(firstValueFrom(this.api.withdrawals(HISTORY_COUNT)), (v) => this.withdrawals.set(v)),
      quietly(firstValueFrom(this.api.mirror()), (v) => this.mirror.set(v)),
    ]);
  }

  async loadBalances(): Promise<void> {
    this.balancesSince.set(Date.now());
    this.balancesLoading.set(true);
    try {
      const answer = await firstValueFrom(this.api.status(true));
      const merged = mergeBalances(answer, this.balancesRead);
      this.balancesRead = { ...merged, loaded: answer.BalancesLoaded };
      this.status.set({ ...answer, Balances: merged.balances, BalanceUsd: merged.total });
    } catch (error) {
      this.notify.showError(error, this.i18n.t('The float wallet could not be loaded'));
    } finally {
      this.balancesLoading.set(false);
    }
  }

  /** Runs a user action with the busy flag; its failure is shown as an error notice. */
  async act(work: () => Promise<void>, onFailure?: () => void): Promise<boolean> {
    if (this.busy()) return false;
    this.busy.set(true);
    try {
      await work();
      return true;
    } catch (error) {
      onFailure?.();
      this.showFailure(error);
      return false;
    } finally {
      this.busy.set(false);
    }
  }

  showFailure(error: unknown): void {
    if (error instanceof LedgerUserError) this.notify.showToast(this.i18n.t(error.message), 'error');
    else this.notify.showError(error);
  }

  hasEntry(chain: FloatChain): boolean {
    return this.allowlist().some((e) => e.Chain === chain);
  }

  /** Reads the Ledger address, has the engine issue a proof, signs it on the device and adds the entry. */
  async linkLedger(chain: FloatChain, account: number, passphrase: string): Promise<void> {
    if (!passphrase) {
      this.notify.showToast(this.i18n.t('Enter the float passphrase first.'), 'warning');
      return;
    }
    const app = APP_NAMES[chain];
    let client: LedgerClient | null = null;
    await this.act(async () => {
      try {
        this.ledgerStep.set(this.i18n.t('Connecting: open the {app} app on your Ledger.', { app }));
        const { LedgerClient } = await import('./ledger/ledger-client');
        client = await LedgerClient.open();
        const address = await readAddress(client, chain, account);
        const proof = await firstValueFrom(this.api.nonce(chain, address));
        this.ledgerStep.set(this.i18n.t('Check the message on the Ledger screen and approve it.'));
        const signature = await signMessage(client, chain, account, proof.Message);
        await firstValueFrom(
          this.api.addAllowlist({
            Chain: chain,
            Address: address,
            Label: `Ledger ${app} #${account}`,
            Nonce: proof.Nonce,
            Signature: signature,
            Passphrase: passphrase,
          }),
        );
        this.notify.showToast(
          this.i18n.t('Ledger {app} address {address} linked.', { app, address }),
          'success',
        );
        await this.loadLists();
      } finally {
        this.ledgerStep.set('');
        await (client as LedgerClient | null)?.close();
      }
    });
  }

  chainName(chain: FloatChain): string {
    return CHAIN_NAMES[chain];
  }
}

export function readAddress(client: LedgerClient, chain: FloatChain, account: number): Promise<string> {
  if (chain === FloatChain.BTC) return client.btcAddress(account);
  if (chain === FloatChain.ETH) return client.ethAddress(account);
  return client.tronAddress(account, false);
}

export function signMessage(
  client: LedgerClient,
  chain: FloatChain,
  account: number,
  message: string,
): Promise<string> {
  if (chain === FloatChain.BTC) return client.btcSignMessage(account, message);
  if (chain === FloatChain.ETH) return client.ethSignMessage(account, message);
  return client.tronSignMessage(account, message);
}

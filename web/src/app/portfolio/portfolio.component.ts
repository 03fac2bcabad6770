import { ChangeDetectionStrategy, Component, computed, inject, signal, viewChild } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { ButtonModule } from 'primeng/button';
import { firstValueFrom } from 'rxjs';
import { errorMessage } from '../core/api-error';
import { Account } from '../core/entities.service';
import { EntityType } from '../core/entity-type';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { tk } from '../core/i18n/translate';
import { NotifyService } from '../core/notify.service';
import { mergeIntoObject } from '../properties/prop-logic';
import { PropertiesComponent } from '../properties/properties.component';
import { AddCoinDialogComponent } from './add-coin-dialog.component';
import { MetaSymbolRecord, SymbolRecord } from './add-coin';
import { MarketScanDialogComponent } from './market-scan-dialog.component';
import { PortfolioCryptoService } from './portfolio-api';
import * as fmt from './portfolio-format';
import { HeatTile, PortfolioHeatmapComponent } from './portfolio-heatmap.component';
import {
  buildMasterRows,
  coinValue,
  dollars,
  heatLabel,
  heatRows,
  MasterRow,
  mergeDifferences,
  portfolioTotals,
  scaled,
  signedDollars,
  topMovers,
  volumeText,
} from './portfolio-rows';
import { CoinType, PortfolioCoin, PriceDifference } from './portfolio-types';
import { FearGreedKpiComponent } from './fear-greed-kpi.component';
import { RebalanceDialogComponent } from './rebalance-dialog.component';
import { MORE_ERRORS, SyncReply, syncOutcome } from './sync-outcome';

/** Every crypto holding kept in the vault, grouped by coin, with its movement and the tools. */
@Component({
  selector: 'app-portfolio',
  imports: [
    FormsModule,
    ButtonModule,
    TPipe,
    AddCoinDialogComponent,
    RebalanceDialogComponent,
    MarketScanDialogComponent,
    FearGreedKpiComponent,
    PortfolioHeatmapComponent,
    PropertiesComponent,
  ],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './portfolio.component.html',
  styleUrl: './portfolio.component.css',
})
export class PortfolioComponent {
  private readonly api = inject(PortfolioCryptoService);
  private readonly notify = inject(NotifyService);
  private readonly i18n = inject(I18nService);
  private readonly heatmap = viewChild(PortfolioHeatmapComponent);
  private readonly panel = viewChild(PropertiesComponent);
  protected readonly panelVisible = signal(false);
  private editedCoin: Record<string, unknown> | null = null;

  protected readonly fmt = fmt;
  protected readonly intervals = fmt.INTERVALS;
  protected readonly presets = Object.keys(fmt.VIEW_PRESETS);
  protected readonly CoinType = CoinType;

  protected readonly coins = signal<PortfolioCoin[]>([]);
  protected readonly differences = signal<PriceDifference[]>([]);
  protected readonly symbols = signal<SymbolRecord[]>([]);
  protected readonly metaSymbols = signal<MetaSymbolRecord[]>([]);
  protected readonly accounts = signal<Account[]>([]);
  protected readonly loading = signal(false);
  protected readonly showRetired = signal(false);
  protected readonly interval = signal(1);
  protected readonly preset = signal(fmt.presetFrom(localStorage.getItem(fmt.PRESET_KEY)));
  protected readonly showHeatmap = signal(false);
  protected readonly expanded = signal<ReadonlySet<string>>(new Set());
  protected readonly addFor = signal<number | null | undefined>(undefined);
  protected readonly rebalanceOpen = signal(false);
  protected readonly scanOpen = signal(false);
  private differenceSeq = 0;
  protected readonly now = signal(new Date());

  protected readonly rows = computed(() =>
    buildMasterRows(mergeDifferences(this.coins(), this.differences())),
  );
  protected readonly totals = computed(() => portfolioTotals(this.rows()));
  protected readonly changeSign = computed(() => {
    const d = this.totals().change ?? 0n;
    return d > 0n ? 1 : d < 0n ? -1 : 0;
  });
  protected readonly movers = computed(() => topMovers(this.rows()));
  protected readonly columns = computed(() => new Set(fmt.VIEW_PRESETS[this.preset()]));
  protected readonly intervalLabel = computed(
    () => this.intervals.find((i) => i.days === this.interval())?.label ?? '1 Day',
  );
  protected readonly tiles = computed<HeatTile[]>(() =>
    heatRows(this.rows()).map((r) => ({
      name: r.MetaSymbolName,
      label: heatLabel(r, this.totals().total),
      value: Number(r.TotalValue) / 1e4,
      color: fmt.heatColor(r.AvgPriceDifference),
    })),
  );

  constructor() {
    void this.load();
  }

  protected async load(): Promise<void> {
    this.loading.set(true);
    try {
      const [coins, symbols, metas, accounts] = await Promise.all([
        firstValueFrom(this.api.allPortfolio(this.showRetired())),
        firstValueFrom(this.api.loadParentData<SymbolRecord>(EntityType.Symbol, false)),
        firstValueFrom(this.api.loadParentData<MetaSymbolRecord>(EntityType.MetaSymbol, false)),
        firstValueFrom(this.api.loadParentData<Account>(EntityType.Account, false)),
      ]);
      this.coins.set(coins);
      this.symbols.set(symbols);
      this.metaSymbols.set(metas);
      this.accounts.set(accounts);
      this.now.set(new Date());
    } catch (e) {
      this.notify.showError(e, this.i18n.t('The portfolio could not be loaded'));
    } finally {
      this.loading.set(false);
    }
    await this.loadDifferences();
  }

  /** Only the latest request's answer is kept; a failure leaves the previous figures. */
  private async loadDifferences(): Promise<void> {
    const seq = ++this.differenceSeq;
    try {
      const answer = await firstValueFrom(this.api.priceDifferences(this.interval(), this.showRetired()));
      if (seq === this.differenceSeq) this.differences.set(answer.Data);
    } catch (e) {
      console.warn('[Portfolio] Price differences:', errorMessage(e));
    }
  }

  protected chooseInterval(days: number): void {
    this.interval.set(days);
    void this.loadDifferences();
  }

  protected choosePreset(name: string): void {
    this.preset.set(fmt.presetFrom(name));
    localStorage.setItem(fmt.PRESET_KEY, this.preset());
  }

  protected toggleRetired(on: boolean): void {
    this.showRetired.set(on);
    void this.load();
  }

  protected toggle(name: string): void {
    const next = new Set(this.expanded());
    if (next.has(name)) next.delete(name);
    else next.add(name);
    this.expanded.set(next);
  }

  protected async syncVolumes(): Promise<void> {
    try {
      const reply = (await firstValueFrom(this.api.synchronizeVolumes())) as SyncReply;
      const outcome = syncOutcome(reply, (key, params) => this.i18n.t(key, params));
      if (outcome.kind === 'partial') {
        this.notify.showToast(outcome.message, 'warning', 5000);
        const lines = [...outcome.errors];
        if (outcome.more > 0) lines.push(this.i18n.t(MORE_ERRORS, { count: outcome.more }));
        if (lines.length) this.notify.showToast(lines.join('\n'), 'error', 8000);
      } else {
        this.notify.showToast(outcome.message ?? this.i18n.t('Volumes synchronised'), 'success');
      }
      await this.load();
    } catch (e) {
      this.notify.showToast(errorMessage(e), 'warning', 5000);
    }
  }

  protected async retire(coin: PortfolioCoin): Promise<void> {
    try {
      await firstValueFrom(this.api.retireCoin(coin.Id));
      this.notify.showToast(this.i18n.t('Coin retired'), 'success');
      await this.load();
    } catch (e) {
      this.notify.showError(e, this.i18n.t('The coin could not be retired'));
    }
  }

  /** Opens the property panel for a coin; a price from the rates table is not offered as its own. */
  protected editCoin(coin: PortfolioCoin): void {
    const record: Record<string, unknown> = {
      ...coin,
      CurrentPrice: coin.PriceSource === 'own' ? coin.CurrentPrice : null,
    };
    this.editedCoin = record;
    this.panel()?.setData(coin.Id, 'Portfolio', record);
  }

  protected async onPanelSave(panel: PropertiesComponent): Promise<void> {
    const id = panel.objectId();
    if (id === null || !this.editedCoin) return;
    panel.setSaving(true);
    try {
      await firstValueFrom(this.api.updateCoin(id, mergeIntoObject(this.editedCoin, panel.values(), id)));
      panel.setSaving(false);
      await panel.storeInstance();
      this.notify.showToast(this.i18n.t('Portfolio coin updated'), 'success');
      await this.load();
    } catch (e) {
      panel.setSaving(false);
      this.notify.showError(e, this.i18n.t('The coin could not be updated'));
    }
  }

  protected onAdded(): void {
    this.addFor.set(undefined);
    void this.load();
  }

  protected async copy(text: string): Promise<void> {
    try {
      await navigator.clipboard.writeText(text);
      this.notify.showToast(this.i18n.t('Copied to clipboard'), 'success');
    } catch {
      this.notify.showToast(this.i18n.t('Failed to copy to clipboard'), 'warning', 2000);
    }
  }

  protected async copySummary(): Promise<void> {
    let text = '';
    try {
      text = (await firstValueFrom(this.api.summary())).Summary?.trim() ?? '';
    } catch (e) {
      this.notify.showError(e);
      return;
    }
    if (!text) {
      this.notify.showToast(this.i18n.t('Portfolio summary is empty'), 'warning');
      return;
    }
    try {
      await navigator.clipboard.writeText(text);
      this.notify.showToast(this.i18n.t('Portfolio summary copied to clipboard'), 'success');
    } catch {
      this.notify.showToast(this.i18n.t('Failed to copy to clipboard'), 'warning', 2000);
    }
  }

  protected exportHeatmap(): void {
    const url = this.heatmap()?.pngDataUrl();
    if (!url) return;
    const a = document.createElement('a');
    a.href = url;
    a.download = 'Brevant-Portfolio-Heatmap.png';
    a.click();
  }

  protected share(row: MasterRow): number {
    const total = this.totals().total;
    return total > 0n ? (Number(row.TotalValue) / Number(total)) * 100 : 0;
  }

  protected coinValueText(coin: PortfolioCoin): string {
    return dollars(coinValue(coin));
  }
  protected coinVolumeText(coin: PortfolioCoin): string {
    const v = scaled(coin.CurrentVolume, 8);
    return v === null ? '--' : volumeText(v);
  }
  protected coinPrice(coin: PortfolioCoin): number | null {
    return coin.CurrentPrice === null ? null : Number(coin.CurrentPrice);
  }
  /** The coin's chain: its symbol's, else the one its name stands for. */
  protected network(coin: PortfolioCoin): number {
    return coin.SymbolNetworkType || fmt.networkTypeOf(coin.MetaSymbolName);
  }
  protected kindLabel(type: CoinType): string {
    if (type === CoinType.ColdWallet) return tk('Cold wallet');
    return type === CoinType.KucoinRecord ? tk('Exchange') : tk('Kept by hand');
  }
  protected readonly dollars = dollars;
  protected readonly signedDollars = signedDollars;
  protected readonly volumeText = volumeText;
}

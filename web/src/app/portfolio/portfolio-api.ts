import { Injectable } from '@angular/core';
import { Observable } from 'rxjs';
import { ApiServiceBase } from '../core/api-service-base';
import { EntityType } from '../core/entity-type';
import { NewCoin, PortfolioCoin, PriceDifferences, RebalanceSettings } from './portfolio-types';
import { MarketIndices } from './fear-greed';
import { RebalancePlan, RebalanceReply, StrategyVerdict } from './rebalance-types';

export * from './portfolio-types';
export * from './rebalance-types';

const BASE = '/api/crypto';

/** The crypto portfolio kept in the vault: coins, their movement, and the rebalancing tools. */
@Injectable({ providedIn: 'root' })
export class PortfolioCryptoService extends ApiServiceBase {
  allPortfolio(showRetired: boolean): Observable<PortfolioCoin[]> {
    return this.getJson(`${BASE}/GetAllPortfolio`, { showRetired });
  }
  /** The holdings as text for an AI chat; empty without coins. */
  summary(): Observable<{ Summary: string }> {
    return this.getJson(`${BASE}/PortfolioSummary`);
  }
  priceDifferences(intervalDays: number, showRetired: boolean): Observable<PriceDifferences> {
    return this.getJson(`${BASE}/PriceDifferences`, { intervalDays, showRetired });
  }
  rebalanceSettings(): Observable<RebalanceSettings> {
    return this.getJson(`${BASE}/RebalanceSettings`);
  }
  saveRebalanceSettings(settings: RebalanceSettings): Observable<RebalanceSettings> {
    return this.postJson(`${BASE}/RebalanceSettings`, settings);
  }
  /** The newest fear-and-greed and alt-season values; null where no source answers. */
  marketIndices(): Observable<MarketIndices> {
    return this.getJson(`${BASE}/GetMarketIndices`);
  }
  rebalancePlan(): Observable<RebalancePlan | null> {
    return this.getJson(`${BASE}/RebalancePlan`);
  }
  /** Saves each untargeted coin's current weight as its target. */
  applySuggestedTargets(): Observable<RebalanceReply> {
    return this.postJson(`${BASE}/RebalanceApplySuggestedTargets`, {});
  }
  runStrategies(): Observable<RebalanceReply> {
    return this.postJson(`${BASE}/RunPortfolioStrategies`, {});
  }
  strategies(): Observable<StrategyVerdict[]> {
    return this.getJson(`${BASE}/PortfolioStrategies`);
  }
  synchronizeVolumes(): Observable<unknown> {
    return this.postJson(`${BASE}/SynchronizePortfolioVolume`, {});
  }
  /** Inserts a coin; the answer is its new id. */
  addCoin(coin: NewCoin): Observable<number> {
    return this.pushStore(EntityType.Portfolio, coin);
  }
  updateCoin(id: number, record: Record<string, unknown>): Observable<unknown> {
    return this.updateStore(EntityType.Portfolio, id, record);
  }
  retireCoin(id: number): Observable<unknown> {
    return this.updateStore(EntityType.Portfolio, id, { Retired: true });
  }
}

import { Injectable } from '@angular/core';
import { Observable } from 'rxjs';
import { ApiServiceBase } from './api-service-base';
import { EntityType } from './entity-type';

/** A record of the generic object endpoints; the engine's own fields pass through unchanged. */
export type EntityRecord = Record<string, unknown> & { Id?: number };

export interface Wallet extends EntityRecord {
  Id: number;
  Name: string;
  Shortname?: string;
  Retired?: boolean;
}

export interface Account extends EntityRecord {
  Id: number;
  WalletId: number;
  Description: string;
  CurrencyId: number;
  Currency?: string;
  Number?: number;
  Typ?: number;
  Balance?: string | number | null;
  BalanceDate?: string | null;
  Retired?: boolean;
}

export interface Terminal extends EntityRecord {
  Id: number;
  WalletId: number;
  Broker: string;
  AccountNumber: number;
  AccountId: number;
  Retired?: boolean;
}

/** One account state written by the balance dialog. */
export interface AccountState {
  AccountId: number;
  Balance: string;
  Date: string;
}

/** One slice of the asset distribution. */
export interface AssetShare {
  Name: string;
  Value: number | string;
  SharePercentValue: number | string;
}

/** Asset kinds of the distribution pies. */
export enum AssetKind {
  Currencies = 0,
  Crypto = 1,
}

/** The generic record calls and the wallets area. */
@Injectable({ providedIn: 'root' })
export class EntitiesService extends ApiServiceBase {
  getObjects<T extends EntityRecord = EntityRecord>(type: EntityType, showRetired = false): Observable<T[]> {
    return this.loadParentData<T>(type, showRetired);
  }

  getChildren<T extends EntityRecord = EntityRecord>(
    parentType: EntityType,
    childType: EntityType,
    parentId: number,
    showRetired = false,
  ): Observable<T[]> {
    return this.getJson<T[]>(
      `/api/wallets/GetChildObjects/${parentType}/${childType}/${parentId}?showRetired=${showRetired}`,
    );
  }

  /** Answers the new record's id. */
  insert(type: EntityType, object: EntityRecord): Observable<number> {
    return this.pushStore<number>(type, object);
  }

  update(type: EntityType, id: number, object: EntityRecord): Observable<unknown> {
    return this.updateStore(type, id, object);
  }

  remove(type: EntityType, id: number): Observable<unknown> {
    return this.deleteStore(type, id);
  }

  wallets(showRetired: boolean): Observable<Wallet[]> {
    return this.getJson<Wallet[]>('/api/wallets', { showRetired });
  }

  putAccountState(state: AccountState): Observable<unknown> {
    return this.putJson('/api/wallets/Put', state);
  }

  assetsDistribution(kind: AssetKind): Observable<AssetShare[]> {
    return this.getJson<AssetShare[]>('/api/wallets/AssetsDistribution', { type: kind });
  }
}

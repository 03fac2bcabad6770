import { Injectable } from '@angular/core';
import { Observable } from 'rxjs';
import { ApiServiceBase } from '../core/api-service-base';

/** GET /api/vault/BuildVersion */
export interface BuildVersion {
  version: string;
  schemaVersion?: number;
  pendingMigrations?: unknown[];
  versionSource?: string;
}

/** GET /api/vault/Capabilities */
export interface VaultCapabilities {
  plaintextExtension: string;
  securedExtension: string;
}

/** GET /api/vault/RecentVault: empty texts when no vault was opened on this machine. */
export interface RecentVault {
  path: string;
  name: string;
}

/** POST /api/vault/CreateVault */
export interface CreateVaultRequest {
  path: string;
  secured: boolean;
  email: string | null;
  cred: string | null;
}

/** POST /api/vault/SwitchVault */
export interface SwitchVaultReply {
  migrated?: boolean;
  fromSchema?: number;
  schema?: number;
  backup?: string;
}

/** The engine's vault endpoints. */
@Injectable({ providedIn: 'root' })
export class VaultApiService extends ApiServiceBase {
  buildVersion(): Observable<BuildVersion> {
    return this.getJson<BuildVersion>('/api/vault/BuildVersion');
  }
  capabilities(): Observable<VaultCapabilities> {
    return this.getJson<VaultCapabilities>('/api/vault/Capabilities');
  }
  recentVault(): Observable<RecentVault> {
    return this.getJson<RecentVault>('/api/vault/RecentVault');
  }
  createVault(request: CreateVaultRequest): Observable<unknown> {
    return this.postJson<unknown>('/api/vault/CreateVault', request);
  }
  switchVault(path: string, pwd: string | null): Observable<SwitchVaultReply> {
    return this.postJson<SwitchVaultReply>('/api/vault/SwitchVault', { path, pwd });
  }
}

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

/** The engine's vault endpoints. */
@Injectable({ providedIn: 'root' })
export class VaultApiService extends ApiServiceBase {
  buildVersion(): Observable<BuildVersion> {
    return this.getJson<BuildVersion>('/api/vault/BuildVersion');
  }
}

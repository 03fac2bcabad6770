import { Injectable } from '@angular/core';
import { Observable } from 'rxjs';
import { ApiServiceBase } from './api-service-base';

export type { AdvancedRow, SettingSchema, SettingValue } from '../config/settings/settings-logic';
import type { AdvancedRow, SettingSchema, SettingValue } from '../config/settings/settings-logic';

export interface SettingsSnapshotReply {
  Values: SettingValue[];
  Advanced: AdvancedRow[];
  /** Whether the open vault encrypts its secrets. */
  SecretsEncrypted?: boolean;
}

export interface SettingChange {
  Key: string;
  Value: string;
}

export interface SettingsSaveReply {
  Saved?: number;
  /** Key → warnings shown under the field. */
  Warnings?: Record<string, string[] | string>;
}

export interface TimeZoneOption {
  Id: string;
  DisplayName: string;
}

@Injectable({ providedIn: 'root' })
export class SettingsService extends ApiServiceBase {
  schema(): Observable<SettingSchema[]> {
    return this.getJson<SettingSchema[]>('/api/settings/schema');
  }
  snapshot(): Observable<SettingsSnapshotReply> {
    return this.getJson<SettingsSnapshotReply>('/api/settings');
  }
  save(changes: SettingChange[]): Observable<SettingsSaveReply> {
    return this.putJson<SettingsSaveReply>('/api/settings', { Changes: changes });
  }
  reveal(key: string): Observable<{ Value: string }> {
    return this.getJson<{ Value: string }>(`/api/settings/reveal/${encodeURIComponent(key)}`);
  }
  timezones(): Observable<TimeZoneOption[]> {
    return this.getJson<TimeZoneOption[]>('/api/settings/timezones');
  }
  cryptoSources(): Observable<string[]> {
    return this.getJson<string[]>('/api/settings/cryptosources');
  }
}

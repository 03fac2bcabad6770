import { Injectable } from '@angular/core';
import { Observable } from 'rxjs';
import { ApiServiceBase } from './api-service-base';
import { EntityType } from './entity-type';

/** The stored property set of one record (or, with `objId` 0, of an entity kind). */
export interface PropInstance {
  ID: number;
  objId: number;
  entityType: EntityType;
  /** JSON text: property name → { value, type } (plain values are read too). */
  Vals: string;
  updated?: string | null;
}

@Injectable({ providedIn: 'root' })
export class PropsService extends ApiServiceBase {
  getInstance(entityType: EntityType, objId: number): Observable<PropInstance> {
    return this.getJson<PropInstance>('/api/props/GetInstance', { entityType, objId });
  }

  getByEntity(entityType: EntityType): Observable<PropInstance[]> {
    return this.getJson<PropInstance[]>('/api/props/GetByEntity', { entityType });
  }

  saveInstance(instance: PropInstance): Observable<unknown> {
    return this.putJson('/api/props/SaveInstance', instance);
  }

  resetSettings(instance: PropInstance): Observable<unknown> {
    return this.putJson('/api/props/ResetSettings', instance);
  }
}

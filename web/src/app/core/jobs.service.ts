import { Injectable } from '@angular/core';
import { Observable } from 'rxjs';
import { ApiServiceBase } from './api-service-base';
import type { Job } from '../config/jobs/jobs-logic';

export type { Job } from '../config/jobs/jobs-logic';

@Injectable({ providedIn: 'root' })
export class JobsService extends ApiServiceBase {
  list(): Observable<Job[]> {
    return this.getJson<Job[]>('/api/jobs');
  }
  updateDisabled(group: string, name: string, disabled: boolean): Observable<unknown> {
    return this.postText('/api/jobs/UpdateDisabled', { Group: group, Name: name, Disabled: disabled });
  }
  updateSchedule(group: string, name: string, schedule: string): Observable<unknown> {
    return this.postText('/api/jobs/UpdateSchedule', { Group: group, Name: name, Schedule: schedule });
  }
}

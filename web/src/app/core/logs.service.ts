import { Injectable } from '@angular/core';
import { Observable } from 'rxjs';
import { ApiServiceBase } from './api-service-base';
import type { LogEntry } from '../logs/logs-logic';

export type { LogEntry } from '../logs/logs-logic';

export interface SupportAccount {
  email?: string;
  Email?: string;
}

@Injectable({ providedIn: 'root' })
export class LogsService extends ApiServiceBase {
  list(): Observable<LogEntry[]> {
    return this.getJson<LogEntry[]>('/api/wallets/LogList');
  }
  content(logName: string, size: number): Observable<string> {
    return this.getText('/api/wallets/GetLogContent', { logName, size });
  }
  supportAccount(): Observable<SupportAccount> {
    return this.getJson<SupportAccount>('/api/support/account');
  }
  bugReport(subject: string, message: string): Observable<unknown> {
    return this.postText('/api/support/bug-report', { subject, message });
  }
}

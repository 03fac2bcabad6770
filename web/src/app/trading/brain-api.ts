import { Injectable } from '@angular/core';
import { Observable } from 'rxjs';
import { ApiServiceBase } from '../core/api-service-base';

/** The AI model's answer to a signal check. */
export interface SignalCheck {
  IsError: boolean;
  Result: string;
}

/** The engine's AI model calls the trading screens use. */
@Injectable({ providedIn: 'root' })
export class BrainService extends ApiServiceBase {
  checkSignal(signal: string): Observable<SignalCheck> {
    return this.postJson('/api/brain/CheckSignal', signal);
  }
}

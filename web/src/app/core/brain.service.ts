import { Injectable } from '@angular/core';
import { Observable } from 'rxjs';
import { ApiServiceBase } from './api-service-base';

/** What the engine's brain answers; failures come as `ApiError`s whose body holds the same members. */
export interface BrainAnswer {
  IsError: boolean;
  Result: string;
  NumTurns: number;
  CostUsd: number;
}

/** A free prompt, continued in the conversation of `SessionId` or else `SymbolKey`. */
export interface BrainPrompt {
  Prompt: string;
  SessionId: string | null;
  SymbolKey?: string | null;
  ActivityTimeoutSeconds?: number;
}

/** The engine's connection to the AI model named in the settings. */
@Injectable({ providedIn: 'root' })
export class BrainService extends ApiServiceBase {
  /** Asks the model's verdict on a signal text (one JSON object as text). */
  checkSignal(signal: string): Observable<BrainAnswer> {
    return this.postJson('/api/brain/CheckSignal', signal);
  }
  send(prompt: BrainPrompt): Observable<BrainAnswer> {
    return this.postJson('/api/brain/Send', prompt);
  }
  /** Drops the conversations the engine keeps. */
  restartBrain(): Observable<BrainAnswer> {
    return this.postJson('/api/brain/RestartBrain', null);
  }
}

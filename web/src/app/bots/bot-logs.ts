import { Injectable, Signal, WritableSignal, computed, signal } from '@angular/core';
import { SlotStatus, slotStatus } from './bots-logic';
import { EMPTY_LOG, LogBuffer, LogFrame, LogFrameBatcher, replacedLog } from './log-frames';

/**
 * The bots screen's log buffers, one signal per stream key, so a streamed log wakes only the view
 * of its own log and, when its slot's state turns, its own row.
 */
@Injectable()
export class BotLogs {
  private readonly buffers = new Map<string, WritableSignal<LogBuffer>>();
  private readonly statuses = new Map<string, Signal<SlotStatus>>();
  private readonly frames = new LogFrameBatcher(
    (key) => this.slot(key)(),
    (changed) => {
      for (const [key, buffer] of Object.entries(changed)) this.slot(key).set(buffer);
    },
  );

  /** The buffer of a stream key. */
  buffer(key: string): Signal<LogBuffer> {
    return this.slot(key).asReadonly();
  }

  /** The state of a slot from the end of its buffer; changes only when the state does. */
  status(key: string): Signal<SlotStatus> {
    let status = this.statuses.get(key);
    if (!status) {
      const buffer = this.slot(key);
      this.statuses.set(key, (status = computed(() => slotStatus(buffer().text))));
    }
    return status;
  }

  /** A hub log frame, applied with the others of the same animation frame. */
  push(frame: LogFrame): void {
    this.frames.push(frame);
  }

  /** The stored log, for a buffer still empty. */
  fill(key: string, text: string): void {
    const buffer = this.slot(key);
    if (!buffer().text && text) buffer.set(replacedLog(buffer(), text));
  }

  clear(key: string): void {
    const buffer = this.slot(key);
    buffer.set(replacedLog(buffer(), ''));
  }

  clearAll(): void {
    for (const key of this.buffers.keys()) this.clear(key);
  }

  private slot(key: string): WritableSignal<LogBuffer> {
    let buffer = this.buffers.get(key);
    if (!buffer) this.buffers.set(key, (buffer = signal(EMPTY_LOG)));
    return buffer;
  }
}

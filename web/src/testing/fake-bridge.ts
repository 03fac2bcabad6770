import { vi } from 'vitest';
import { DesktopBridge } from '../app/core/desktop/desktop-bridge';

type Handler = (payload: unknown) => void;

/** A host bridge for unit tests: commands answer from a table of functions, events are sent by hand. */
export class FakeBridge implements DesktopBridge {
  readonly calls: string[] = [];
  readonly handlers = new Map<string, Set<Handler>>();
  commands: Record<string, (args?: Record<string, unknown>) => unknown> = {};
  openAnswer: string | null = null;
  saveAnswer: string | null = null;
  readonly openDialogSpy = vi.fn();
  readonly saveDialogSpy = vi.fn();

  async invoke<T>(name: string, args?: Record<string, unknown>): Promise<T> {
    this.calls.push(name);
    const command = this.commands[name];
    if (!command) throw `no command ${name}`;
    return (await command(args)) as T;
  }

  async listen(event: string, handler: Handler): Promise<() => void> {
    if (!this.handlers.has(event)) this.handlers.set(event, new Set());
    this.handlers.get(event)!.add(handler);
    return () => this.handlers.get(event)?.delete(handler);
  }

  emit(event: string, payload: unknown): void {
    for (const handler of [...(this.handlers.get(event) ?? [])]) handler(payload);
  }

  listeners(event: string): number {
    return this.handlers.get(event)?.size ?? 0;
  }

  async openDialog(options: Parameters<DesktopBridge['openDialog']>[0]): Promise<string | null> {
    this.openDialogSpy(options);
    return this.openAnswer;
  }

  async saveDialog(options: Parameters<DesktopBridge['saveDialog']>[0]): Promise<string | null> {
    this.saveDialogSpy(options);
    return this.saveAnswer;
  }

  count(name: string): number {
    return this.calls.filter((c) => c === name).length;
  }
}

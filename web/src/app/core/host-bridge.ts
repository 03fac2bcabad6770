import { HostCommandAnswer, HostCommandArgs, HostCommandName } from './desktop/host-commands';

/** The command and event bridge the desktop host injects into the page (untyped: the host's raw object). */
export interface HostBridge {
  invoke<T = unknown>(name: string, args?: object): Promise<T>;
  listen(event: string, handler: (event: { payload: unknown }) => void): (() => void) | Promise<() => void>;
  dialog?: {
    open(options: Record<string, unknown>): Promise<unknown>;
    save(options: Record<string, unknown>): Promise<unknown>;
  };
}

declare global {
  interface Window {
    __BREVANT__?: HostBridge;
  }
}

/** The host's bridge, or null in a plain browser. */
export function hostBridge(): HostBridge | null {
  return typeof window !== 'undefined' ? (window.__BREVANT__ ?? null) : null;
}

export function insideDesktopHost(): boolean {
  return hostBridge() !== null;
}

/** Calls a host command; fails with "Desktop host not available" in a plain browser. */
export function hostInvoke<K extends HostCommandName>(
  name: K,
  ...args: HostCommandArgs<K>
): Promise<HostCommandAnswer<K>> {
  const bridge = hostBridge();
  if (!bridge) return Promise.reject('Desktop host not available');
  return bridge.invoke<HostCommandAnswer<K>>(name, args[0]);
}

/** Listens to a host event; in a plain browser the listener is inert. */
export async function hostListen(event: string, handler: (payload: unknown) => void): Promise<() => void> {
  const bridge = hostBridge();
  if (!bridge) return () => undefined;
  try {
    return await bridge.listen(event, (e) => handler(e?.payload));
  } catch (error) {
    console.warn(`[HostBridge] Cannot listen to ${event}:`, error);
    return () => undefined;
  }
}

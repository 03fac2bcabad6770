import { hostBridge } from '../host-bridge';
import { HostInvoke } from './host-commands';

/** A dialog filter: its name and the extensions without the dot. */
export interface DialogFilter {
  name: string;
  extensions: string[];
}

/** What the UI asks of the desktop host; every call fails (and listening is inert) outside it. */
export interface DesktopBridge {
  /** Calls a host command; rejects with the host's text. */
  invoke: HostInvoke;
  /** Listens to a host event with its payload; resolves with the unlisten function. */
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  /** The native open dialog: the chosen path or null. */
  openDialog(options: { title: string; multiple: false; filters: DialogFilter[] }): Promise<string | null>;
  /** The native save dialog: the chosen path or null. */
  saveDialog(options: {
    title: string;
    defaultPath: string;
    filters: DialogFilter[];
  }): Promise<string | null>;
}

export const NO_HOST = 'Desktop host not available';

/** The path a dialog answered with: a path, an object with `path`, or nothing. */
export function dialogPath(answer: unknown): string | null {
  if (typeof answer === 'string') return answer || null;
  if (answer && typeof answer === 'object' && typeof (answer as { path?: unknown }).path === 'string')
    return (answer as { path: string }).path || null;
  return null;
}

let client: Promise<DesktopBridge> | null = null;

/**
 * The bridge client, loaded on first use so the plain web build carries no host code on its first
 * screen. Resolves also in a plain browser, with a client whose calls fail.
 */
export function desktopBridge(): Promise<DesktopBridge> {
  client ??= import('./host-bridge-client').then((m) => m.createBridgeClient(hostBridge));
  return client;
}

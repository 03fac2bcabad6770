import { HostBridge } from '../host-bridge';
import { DesktopBridge, dialogPath, NO_HOST } from './desktop-bridge';

/**
 * The client over the object the host injects. The object is looked up on every call: a page
 * loaded before the host's script ran still finds it later.
 */
export function createBridgeClient(find: () => HostBridge | null): DesktopBridge {
  const need = (): HostBridge => {
    const bridge = find();
    if (!bridge) throw NO_HOST;
    return bridge;
  };
  const dialog = async (kind: 'open' | 'save', options: Record<string, unknown>): Promise<string | null> => {
    const open = need().dialog?.[kind];
    if (!open) throw NO_HOST;
    return dialogPath(await open(options));
  };
  return {
    invoke: async (name, ...args) => need().invoke(name, args[0]),
    listen: async (event, handler) => {
      const bridge = find();
      if (!bridge) return () => undefined;
      try {
        return await bridge.listen(event, (e) => handler(e?.payload));
      } catch (error) {
        console.warn(`[HostBridge] Cannot listen to ${event}:`, error);
        return () => undefined;
      }
    },
    openDialog: (options) => dialog('open', options),
    saveDialog: (options) => dialog('save', options),
  };
}

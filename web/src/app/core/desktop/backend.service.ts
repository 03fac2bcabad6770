import { Injectable } from '@angular/core';
import { insideDesktopHost } from '../host-bridge';
import { BackendMonitor } from './backend-monitor';
import { desktopBridge } from './desktop-bridge';

/** The engine's status and restart, as the desktop host reports them (one instance). */
@Injectable({ providedIn: 'root' })
export class BackendService extends BackendMonitor {
  constructor() {
    super({
      insideHost: insideDesktopHost,
      bridge: desktopBridge,
      now: () => Date.now(),
      sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
      error: (message, ...details) => console.error(message, ...details),
    });
  }
}

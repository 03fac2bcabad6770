import { Injectable, inject } from '@angular/core';
import { AppConfigService } from '../app-config.service';
import { insideDesktopHost } from '../host-bridge';
import { desktopBridge } from './desktop-bridge';
import { DesktopUpdateFlow } from './desktop-update';

/** The desktop update flow (one instance; it lives as long as the UI). */
@Injectable({ providedIn: 'root' })
export class DesktopUpdateService extends DesktopUpdateFlow {
  constructor() {
    const config = inject(AppConfigService);
    super({ isDesktop: () => config.isDesktopBuild(), insideHost: insideDesktopHost, bridge: desktopBridge });
  }
}

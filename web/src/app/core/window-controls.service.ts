import { DestroyRef, Injectable, inject } from '@angular/core';
import { I18nService } from './i18n/i18n.service';
import { WindowControls } from './window-controls';

/** Watches the page and gives dialogs, property panels and modals their window controls. */
@Injectable({ providedIn: 'root' })
export class WindowControlsService {
  constructor() {
    const i18n = inject(I18nService);
    const controls = new WindowControls(document.body, (key) => i18n.t(key));
    // Rescans after every DOM change: the selector queries are cheap.
    const observer = new MutationObserver(() => controls.scan());
    observer.observe(document.body, { childList: true, subtree: true });
    inject(DestroyRef).onDestroy(() => observer.disconnect());
  }
}

import { Component, DestroyRef, inject } from '@angular/core';
import { NavigationEnd, NavigationError, Router, RouterOutlet } from '@angular/router';
import { ToastModule } from 'primeng/toast';
import { hostListen } from './core/host-bridge';
import { CHUNK_RELOAD_KEY, isStaleChunkError, mayReload } from './core/stale-chunk';
import { GridDensityService, ThemeService } from './core/theme.service';
import { WindowControlsService } from './core/window-controls.service';

/** The root: bound to the body itself, it holds the router outlet and the toasts. */
@Component({
  selector: 'body',
  imports: [RouterOutlet, ToastModule],
  template: `<router-outlet /><p-toast position="top-right" [style]="{ 'max-width': '500px' }" />`,
})
export class AppComponent {
  private readonly router = inject(Router);

  constructor() {
    inject(ThemeService);
    inject(GridDensityService);
    inject(WindowControlsService);
    const events = this.router.events.subscribe((event) => {
      if (event instanceof NavigationError) this.recoverFromStaleChunk(event);
      if (event instanceof NavigationEnd) window.scrollTo(0, 0);
    });
    let unlisten: (() => void) | null = null;
    let destroyed = false;
    void hostListen('open-vault-file', () => void this.router.navigateByUrl('/vault')).then((off) => {
      if (destroyed) off();
      else unlisten = off;
    });
    inject(DestroyRef).onDestroy(() => {
      destroyed = true;
      events.unsubscribe();
      unlisten?.();
    });
  }

  private recoverFromStaleChunk(event: NavigationError): void {
    if (!isStaleChunkError(event.error)) return;
    const now = Date.now();
    if (!mayReload(sessionStorage.getItem(CHUNK_RELOAD_KEY), now)) return;
    sessionStorage.setItem(CHUNK_RELOAD_KEY, String(now));
    const target = new URL(location.href);
    target.hash = '#' + event.url;
    location.replace(target.href);
    location.reload();
  }
}

import { dockPositions } from './dock';

const HEADERS = '.p-dialog-header, .fc-props__header, .modal-header';
const OWN_CLOSE = '.p-dialog-close-button, [data-pc-section="closebutton"], .btn-close, .fc-props__close';

/** Adds close, minimise and zoom controls to every dialog, property panel and modal header under a root. */
export class WindowControls {
  private docked: HTMLElement[] = [];
  // Docking drops full screen; restoring from the dock brings it back.
  private readonly maximizedBeforeDock = new WeakSet<HTMLElement>();
  private readonly zoomButtons = new WeakMap<HTMLElement, HTMLButtonElement>();

  constructor(
    private readonly root: HTMLElement,
    private readonly t: (key: string) => string,
  ) {}

  /** Gives every header without controls its toolbar. */
  scan(): void {
    this.root.querySelectorAll<HTMLElement>(HEADERS).forEach((header) => {
      // A short question (a password, a confirmation) is answered, not docked or zoomed.
      if (header.closest('.no-window-controls')) return;
      if (!header.querySelector(':scope > .mac-window-controls')) this.attach(header);
    });
    this.docked = this.docked.filter((w) => w.isConnected);
  }

  private attach(header: HTMLElement): void {
    const win =
      header.closest<HTMLElement>('.p-dialog, .fc-props, .modal-dialog, .modal') ??
      header.parentElement ??
      header;
    const modal = header.classList.contains('modal-header');
    const bar = document.createElement('div');
    bar.className = 'mac-window-controls';
    bar.setAttribute('role', 'toolbar');
    bar.setAttribute('aria-label', this.t('Window controls'));
    const button = (kind: string, label: string, action: () => void) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.className = `mac-btn mac-${kind}`;
      b.title = label;
      b.setAttribute('aria-label', label);
      b.addEventListener('click', (event) => {
        event.stopPropagation();
        action();
      });
      bar.appendChild(b);
      return b;
    };
    button('close', this.t('Close'), () => this.close(win, header));
    button('minimize', this.t('Minimize'), () => this.minimize(win, modal));
    const zoom = button('zoom', this.t('Zoom / Maximize'), () => this.zoom(win));
    this.zoomButtons.set(win, zoom);
    header.prepend(bar);
    header.addEventListener('dblclick', (event) => {
      if (!(event.target as HTMLElement).closest('button')) this.zoom(win);
    });
    header.addEventListener('click', (event) => {
      if (this.docked.includes(win) && !(event.target as HTMLElement).closest('button')) this.restore(win);
    });
  }

  private minimizedClass(modal: boolean): string {
    return modal ? 'is-minimized' : 'sl-minimized';
  }

  private minimize(win: HTMLElement, modal: boolean): void {
    if (this.docked.includes(win)) return;
    if (win.classList.contains('is-maximized')) this.maximizedBeforeDock.add(win);
    win.classList.remove('is-maximized');
    win.classList.add(this.minimizedClass(modal));
    this.labelZoom(win);
    this.docked.push(win);
    this.layoutDock();
  }

  private restore(win: HTMLElement): void {
    win.classList.remove('sl-minimized', 'is-minimized');
    win.style.removeProperty('--sl-dock-left');
    if (this.maximizedBeforeDock.delete(win)) win.classList.add('is-maximized');
    this.labelZoom(win);
    this.docked = this.docked.filter((w) => w !== win);
    this.layoutDock();
  }

  private zoom(win: HTMLElement): void {
    if (this.docked.includes(win)) {
      this.restore(win);
      win.classList.add('is-maximized');
    } else win.classList.toggle('is-maximized');
    this.labelZoom(win);
  }

  private labelZoom(win: HTMLElement): void {
    const button = this.zoomButtons.get(win);
    if (!button) return;
    const label = win.classList.contains('is-maximized')
      ? this.t('Restore window')
      : this.t('Zoom / Maximize');
    button.title = label;
    button.setAttribute('aria-label', label);
  }

  private close(win: HTMLElement, header: HTMLElement): void {
    if (this.docked.includes(win)) this.restore(win);
    win.classList.remove('is-maximized');
    this.labelZoom(win);
    const own = header.querySelector<HTMLElement>(OWN_CLOSE);
    if (own) own.click();
    else win.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  }

  private layoutDock(): void {
    dockPositions(this.docked).forEach((left, w) => w.style.setProperty('--sl-dock-left', `${left}px`));
  }
}

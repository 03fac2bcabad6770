// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import { WindowControls } from './window-controls';

function dialog(title: string): HTMLElement {
  const win = document.createElement('div');
  win.className = 'p-dialog';
  win.innerHTML = `<div class="p-dialog-header"><span class="p-dialog-title">${title}</span><button class="p-dialog-close-button">x</button></div><div class="p-dialog-content"></div>`;
  document.body.appendChild(win);
  return win;
}
const header = (win: HTMLElement) => win.querySelector<HTMLElement>('.p-dialog-header')!;
const control = (win: HTMLElement, kind: string) => win.querySelector<HTMLButtonElement>(`.mac-${kind}`)!;
const dockLeft = (win: HTMLElement) => win.style.getPropertyValue('--sl-dock-left');

describe('WindowControls', () => {
  let controls: WindowControls;
  beforeEach(() => {
    document.body.innerHTML = '';
    controls = new WindowControls(document.body, (key) => key);
  });

  it('adds one toolbar per header, however often it scans', () => {
    const win = dialog('A');
    controls.scan();
    controls.scan();
    expect(win.querySelectorAll('.mac-window-controls')).toHaveLength(1);
    expect(win.querySelector('.mac-window-controls')!.getAttribute('aria-label')).toBe('Window controls');
    expect([...win.querySelectorAll('.mac-btn')].map((b) => b.getAttribute('title'))).toEqual([
      'Close',
      'Minimize',
      'Zoom / Maximize',
    ]);
  });

  it('docks three minimised dialogs at 16, 318 and 620 px; restoring the first moves the others left', () => {
    const wins = ['A', 'B', 'C'].map(dialog);
    controls.scan();
    wins.forEach((w) => control(w, 'minimize').click());
    expect(wins.map(dockLeft)).toEqual(['16px', '318px', '620px']);
    expect(wins.every((w) => w.classList.contains('sl-minimized'))).toBe(true);
    header(wins[0]).click();
    expect(wins[0].classList.contains('sl-minimized')).toBe(false);
    expect(dockLeft(wins[0])).toBe('');
    expect(wins.slice(1).map(dockLeft)).toEqual(['16px', '318px']);
  });

  it('zooms and restores, by button or double click on the title bar', () => {
    const win = dialog('A');
    controls.scan();
    control(win, 'zoom').click();
    expect(win.classList.contains('is-maximized')).toBe(true);
    expect(control(win, 'zoom').title).toBe('Restore window');
    header(win).dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    expect(win.classList.contains('is-maximized')).toBe(false);
    expect(control(win, 'zoom').title).toBe('Zoom / Maximize');
  });

  it('a zoomed dialog docks un-zoomed and comes back zoomed, its zoom button saying so', () => {
    const win = dialog('A');
    controls.scan();
    control(win, 'zoom').click();
    control(win, 'minimize').click();
    expect(win.classList.contains('is-maximized')).toBe(false);
    expect(control(win, 'zoom').title).toBe('Zoom / Maximize');
    header(win).click();
    expect(win.classList.contains('is-maximized')).toBe(true);
    expect(control(win, 'zoom').title).toBe('Restore window');
    control(win, 'close').click();
    expect(control(win, 'zoom').title).toBe('Zoom / Maximize');
  });

  it("closes through the dialog's own close button", () => {
    const win = dialog('A');
    let closed = 0;
    win.querySelector('.p-dialog-close-button')!.addEventListener('click', () => closed++);
    controls.scan();
    control(win, 'close').click();
    expect(closed).toBe(1);
  });
});

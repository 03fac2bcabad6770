import { ChangeDetectionStrategy, Component, ElementRef, effect, inject, input } from '@angular/core';
import { iconSvg } from './icons';

/** An icon of the registered set, by its name ("cil-wallet"). */
@Component({
  selector: 'app-icon',
  template: '',
  host: { class: 'app-icon' },
  changeDetection: ChangeDetectionStrategy.OnPush,
})
export class IconComponent {
  /** The icon's name. */
  readonly name = input.required<string>();

  constructor() {
    const host = inject(ElementRef<HTMLElement>).nativeElement as HTMLElement;
    // The markup comes from the icon package, never from user input.
    effect(() => {
      host.innerHTML = iconSvg(this.name()) ?? '';
    });
  }
}

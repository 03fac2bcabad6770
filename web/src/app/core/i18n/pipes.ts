import { Pipe, PipeTransform, inject } from '@angular/core';
import { I18nService } from './i18n.service';
import { Params } from './translate';

/** Translates a key in a template, with optional placeholder values. */
@Pipe({ name: 't' })
export class TPipe implements PipeTransform {
  private readonly i18n = inject(I18nService);
  transform(key: string | null | undefined, params?: Params | null): string {
    return this.i18n.t(key, params);
  }
}

/** Plural-aware translation in a template: count, one form, other form. */
@Pipe({ name: 'tn' })
export class TnPipe implements PipeTransform {
  private readonly i18n = inject(I18nService);
  transform(count: number, one: string, other: string, params?: Params | null): string {
    return this.i18n.tn(count, one, other, params);
  }
}

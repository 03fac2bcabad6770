import { Pipe, PipeTransform, inject } from '@angular/core';
import { I18nService } from './i18n.service';
import { Params } from './translate';

/** `{{ 'Sign In' | t }}`, `{{ 'Reopen {name}.' | t: { name } }}` */
@Pipe({ name: 't' })
export class TPipe implements PipeTransform {
  private readonly i18n = inject(I18nService);
  transform(key: string | null | undefined, params?: Params | null): string {
    return this.i18n.t(key, params);
  }
}

/** `{{ count | tn: '{n} day' : '{n} days' }}` */
@Pipe({ name: 'tn' })
export class TnPipe implements PipeTransform {
  private readonly i18n = inject(I18nService);
  transform(count: number, one: string, other: string, params?: Params | null): string {
    return this.i18n.tn(count, one, other, params);
  }
}

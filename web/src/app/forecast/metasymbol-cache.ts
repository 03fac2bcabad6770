import { inject } from '@angular/core';
import { firstValueFrom } from 'rxjs';
import { EntityType } from '../core/entity-type';
import { ForecastService } from './forecast-api';
import { MetaIndex, MetaRow, SymbolRow, buildMetaIndex } from './metasymbol-index';

/** The screen's metasymbol index: built once, forgotten after a failure so the next use retries. */
export class MetaIndexCache {
  private readonly api = inject(ForecastService);
  private index?: Promise<MetaIndex | null>;

  get(): Promise<MetaIndex | null> {
    this.index ??= Promise.all([
      firstValueFrom(this.api.loadParentData<SymbolRow>(EntityType.Symbol, false)),
      firstValueFrom(this.api.loadParentData<MetaRow>(EntityType.MetaSymbol, false)),
    ]).then(
      ([symbols, metas]) => buildMetaIndex(symbols ?? [], metas ?? []),
      () => {
        this.index = undefined;
        return null;
      },
    );
    return this.index;
  }
}

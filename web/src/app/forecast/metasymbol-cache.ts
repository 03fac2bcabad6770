import { inject } from '@angular/core';
import { firstValueFrom } from 'rxjs';
import { errorMessage } from '../core/api-error';
import { EntityType } from '../core/entity-type';
import { ForecastService } from './forecast-api';
import { MetaIndex, MetaRow, SymbolRow, buildMetaIndex } from './metasymbol-index';

/** The screen's metasymbol index: built once, forgotten after a failure so the next use retries. */
export class MetaIndexCache {
  private readonly api = inject(ForecastService);
  private index?: Promise<MetaIndex | null>;
  /** Why the last build failed, for the notice that says so. */
  lastError = '';

  get(): Promise<MetaIndex | null> {
    this.index ??= Promise.all([
      firstValueFrom(this.api.loadParentData<SymbolRow>(EntityType.Symbol, false)),
      firstValueFrom(this.api.loadParentData<MetaRow>(EntityType.MetaSymbol, false)),
    ]).then(
      ([symbols, metas]) => buildMetaIndex(symbols ?? [], metas ?? []),
      (error: unknown) => {
        this.lastError = errorMessage(error);
        this.index = undefined;
        return null;
      },
    );
    return this.index;
  }
}

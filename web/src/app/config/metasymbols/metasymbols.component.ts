import { tk } from '../../core/i18n/translate';
import { ChangeDetectionStrategy, Component, computed, inject, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { RouterLink } from '@angular/router';
import { firstValueFrom } from 'rxjs';
import { ButtonModule } from 'primeng/button';
import { CheckboxModule } from 'primeng/checkbox';
import { EntityRecord } from '../../core/entities.service';
import { EntityType } from '../../core/entity-type';
import { TnPipe, TPipe } from '../../core/i18n/pipes';
import { IconComponent } from '../../core/icon.component';
import { PropsService } from '../../core/props.service';
import { EntityScreenBase } from '../../properties/entity-screen-base';
import { PROP_DEFS, PropertiesComponent } from '../../properties/properties.component';
import { Favorites } from '../favorites';
import { sortMetasymbols } from './metasymbols-logic';

type Meta = EntityRecord & { Id: number; Name: string; Typ?: number; Retired?: boolean };
interface MetaRow {
  meta: Meta;
  symbols: EntityRecord[];
  advisers: EntityRecord[];
}

const KINDS = PROP_DEFS['MetaSymbol']['System'].find((d) => d.name === 'Typ')?.items ?? [];

/** Metasymbols with their symbols and advisers. */
@Component({
  selector: 'app-metasymbols',
  imports: [
    FormsModule,
    RouterLink,
    ButtonModule,
    CheckboxModule,
    TPipe,
    TnPipe,
    IconComponent,
    PropertiesComponent,
  ],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './metasymbols.component.html',
  styleUrls: ['../screen.css', '../wallets/wallets.component.css'],
})
export class MetasymbolsComponent extends EntityScreenBase {
  private readonly favorites = new Favorites(inject(PropsService), EntityType.MetaSymbol);
  protected readonly rows = signal<MetaRow[]>([]);
  protected readonly favoriteSet = signal<ReadonlySet<number>>(new Set());
  protected readonly expanded = signal<ReadonlySet<number>>(new Set());
  protected readonly selected = signal<number | null>(null);
  protected readonly retired = signal(false);
  protected readonly tools = [this.addButton(tk('Add MetaSymbol')), this.addButton(tk('Add Symbol'))];
  protected readonly sorted = computed(() => {
    const byId = new Map(this.rows().map((r) => [r.meta.Id, r]));
    return sortMetasymbols(
      this.rows().map((r) => r.meta),
      this.favoriteSet(),
    ).map((m) => byId.get(m.Id)!);
  });
  protected readonly allExpanded = computed(
    () => this.rows().length > 0 && this.rows().every((r) => this.expanded().has(r.meta.Id)),
  );

  constructor() {
    super();
    this.reload();
    void this.favorites.load().then((ids) => this.favoriteSet.set(new Set(ids)));
  }

  override reload(): void {
    void this.load();
  }

  private async load(): Promise<void> {
    try {
      const metas =
        (await firstValueFrom(this.entities.getObjects<Meta>(EntityType.MetaSymbol, this.showRetired), {
          defaultValue: [],
        })) ?? [];
      const rows = await Promise.all(
        metas.map(async (meta) => {
          const [symbols, advisers] = await Promise.all([
            this.children(EntityType.Symbol, meta.Id),
            this.children(EntityType.Adviser, meta.Id),
          ]);
          return { meta, symbols, advisers };
        }),
      );
      this.rows.set(rows);
    } catch (error) {
      this.logNotifyError(error, this.i18n.t('Loading metasymbols failed'));
    }
  }

  private async children(type: EntityType, id: number): Promise<EntityRecord[]> {
    return (
      (await firstValueFrom(this.entities.getChildren(EntityType.MetaSymbol, type, id, this.showRetired), {
        defaultValue: [],
      })) ?? []
    );
  }

  protected setRetired(value: boolean): void {
    this.retired.set(value);
    this.onShowRetired(value);
  }

  protected kindName(typ: unknown): string {
    return KINDS.find((k) => k.ID === Number(typ ?? 0))?.name ?? '';
  }

  protected toggle(id: number): void {
    const next = new Set(this.expanded());
    if (next.has(id)) next.delete(id);
    else next.add(id);
    this.expanded.set(next);
    this.selected.set(id);
  }

  protected toggleAll(): void {
    this.expanded.set(this.allExpanded() ? new Set() : new Set(this.rows().map((r) => r.meta.Id)));
  }

  protected async toggleFavorite(meta: Meta): Promise<void> {
    try {
      await this.favorites.toggle(meta.Id);
    } catch (error) {
      this.logNotifyError(error);
    }
    this.favoriteSet.set(new Set(this.favorites.ids));
  }

  protected async onTool(index: number): Promise<void> {
    if (index === 0) {
      await this.addRecord('MetaSymbol', {});
      return;
    }
    const id = this.selected() ?? this.rows()[0]?.meta.Id;
    if (id === undefined) {
      this.logNotifyWarning(this.i18n.t('Add a metasymbol first.'));
      return;
    }
    await this.addRecord('Symbol', { MetasymbolId: id });
  }

  protected edit(entity: string, record: EntityRecord): void {
    this.openProperties(entity, record, Number(record.Id));
  }

  protected updateAdviserState(adviser: EntityRecord): void {
    this.entities.subscribeNotify(this.entities.putText('/api/experts/UpdateAdviserState', adviser));
  }
}

import { firstValueFrom } from 'rxjs';
import { EntityType } from '../core/entity-type';
import { PropInstance, PropsService } from '../core/props.service';
import { favoriteIds } from './rates/rates-logic';

/** Favourite record ids kept in the entity kind's preference instance (objId 0). */
export class Favorites {
  private instance: PropInstance | null = null;
  ids: number[] = [];

  constructor(
    private readonly props: PropsService,
    private readonly type: EntityType,
    private readonly mirrorKey?: string,
  ) {
    if (mirrorKey) this.ids = favoriteIds(localStorage.getItem(mirrorKey));
  }

  async load(): Promise<number[]> {
    try {
      this.instance =
        (await firstValueFrom(this.props.getInstance(this.type, 0), { defaultValue: null })) ?? null;
      if (this.instance?.Vals) this.ids = favoriteIds(this.instance.Vals);
      this.mirror();
    } catch (error) {
      console.warn('[Favorites] Loading favourites failed:', error);
    }
    return this.ids;
  }

  has(id: number): boolean {
    return this.ids.includes(id);
  }

  async toggle(id: number): Promise<void> {
    this.ids = this.has(id) ? this.ids.filter((x) => x !== id) : [...this.ids, id];
    this.mirror();
    const base: PropInstance = this.instance ?? { ID: 0, objId: 0, entityType: this.type, Vals: '{}' };
    const body: PropInstance = { ...base, Vals: JSON.stringify({ ids: this.ids }) };
    await firstValueFrom(this.props.saveInstance(body), { defaultValue: null });
    this.instance = body;
  }

  private mirror(): void {
    if (this.mirrorKey) localStorage.setItem(this.mirrorKey, JSON.stringify(this.ids));
  }
}

import {
  ChangeDetectionStrategy,
  Component,
  Injectable,
  WritableSignal,
  computed,
  inject,
  input,
  output,
  signal,
} from '@angular/core';
import { TPipe } from '../core/i18n/pipes';
import type { ForecastMethod } from './forecast-api';
import { DEFAULT_FAVOURITES, favouritesFirst, startingFavourites } from './forecast-math';

export type Catalogue = 'price' | 'volatility';

const STORAGE_PREFIX = 'brevant-forecast-favorites-';

/** Favourite methods per catalogue, shared by every picker of that catalogue and kept in storage. */
@Injectable({ providedIn: 'root' })
export class FavouritesStore {
  private readonly lists = new Map<Catalogue, WritableSignal<string[]>>();

  /** The favourites of a catalogue; the defaults it offers when none were ever stored. */
  of(catalogue: Catalogue, offered: readonly string[]): string[] {
    let list = this.lists.get(catalogue);
    if (!list) {
      if (!offered.length) return [];
      let stored: string | null = null;
      try {
        stored = localStorage.getItem(STORAGE_PREFIX + catalogue);
      } catch {
        /* storage unavailable: start from the defaults */
      }
      list = signal(startingFavourites(stored, DEFAULT_FAVOURITES[catalogue], offered));
      this.lists.set(catalogue, list);
    }
    return list();
  }

  toggle(catalogue: Catalogue, name: string, offered: readonly string[]): void {
    const current = this.of(catalogue, offered);
    const next = current.includes(name) ? current.filter((n) => n !== name) : [...current, name];
    this.lists.get(catalogue)?.set(next);
    try {
      localStorage.setItem(STORAGE_PREFIX + catalogue, JSON.stringify(next));
    } catch {
      /* kept for this session only */
    }
  }
}

/** A list of forecast methods to choose one (or, in multiple mode, several) from, favourites first. */
@Component({
  selector: 'app-method-picker',
  imports: [TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './method-picker.component.html',
  styleUrl: './method-picker.component.css',
})
export class MethodPickerComponent {
  readonly methods = input<readonly ForecastMethod[]>([]);
  readonly selected = input<readonly string[]>([]);
  readonly multiple = input(false);
  readonly catalogue = input<Catalogue>('price');
  /** Method name to its family, for the rows' family column. */
  readonly families = input<Record<string, string>>({});
  readonly selectedChange = output<string[]>();

  private readonly store = inject(FavouritesStore);

  protected readonly names = computed(() => this.methods().map((m) => m.method));
  protected readonly favourites = computed(() => this.store.of(this.catalogue(), this.names()));
  protected readonly rows = computed(() => favouritesFirst(this.methods(), this.favourites()));
  protected readonly availableFavourites = computed(() => {
    const fav = new Set(this.favourites());
    return this.methods().filter((m) => m.available && fav.has(m.method));
  });

  protected isFavourite(name: string): boolean {
    return this.favourites().includes(name);
  }

  protected toggleFavourite(event: Event, name: string): void {
    event.stopPropagation();
    this.store.toggle(this.catalogue(), name, this.names());
  }

  protected choose(m: ForecastMethod): void {
    if (!m.available) return;
    if (!this.multiple()) {
      this.selectedChange.emit([m.method]);
      return;
    }
    const list = this.selected();
    this.selectedChange.emit(
      list.includes(m.method) ? list.filter((n) => n !== m.method) : [...list, m.method],
    );
  }

  protected onKey(event: KeyboardEvent, m: ForecastMethod): void {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    this.choose(m);
  }

  protected chooseFavourites(): void {
    const names = this.availableFavourites().map((m) => m.method);
    if (names.length) this.selectedChange.emit(this.multiple() ? names : names.slice(0, 1));
  }

  protected family(name: string): string {
    return (this.families()[name] ?? '').replaceAll('_', ' ');
  }

  protected chip(p: ForecastMethod['params'][number]): string {
    return p.default !== undefined && p.default !== '' ? `${p.name}=${p.default}` : p.name;
  }

  protected chipTitle(p: ForecastMethod['params'][number]): string {
    return [p.type, p.description].filter((s) => s).join(' · ');
  }
}

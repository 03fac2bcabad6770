import { tk } from '../../core/i18n/translate';
import { DatePipe } from '@angular/common';
import { ChangeDetectionStrategy, Component, computed, inject, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { firstValueFrom } from 'rxjs';
import { ButtonModule } from 'primeng/button';
import { CheckboxModule } from 'primeng/checkbox';
import { InputTextModule } from 'primeng/inputtext';
import { EntityType } from '../../core/entity-type';
import { TPipe } from '../../core/i18n/pipes';
import { IconComponent } from '../../core/icon.component';
import { PropsService } from '../../core/props.service';
import { EntityScreenBase } from '../../properties/entity-screen-base';
import { PROP_DEFS, PropertiesComponent } from '../../properties/properties.component';
import { Favorites } from '../favorites';
import { RATES_FAVORITES_KEY, Rate, formatRate, rateAge, rateKpis, spreadPercent } from './rates-logic';

const KINDS = PROP_DEFS['MetaSymbol']['System'].find((d) => d.name === 'Typ')?.items ?? [];

/** Exchange rates with their spreads and ages. */
@Component({
  selector: 'app-rates',
  imports: [
    DatePipe,
    FormsModule,
    ButtonModule,
    CheckboxModule,
    InputTextModule,
    TPipe,
    IconComponent,
    PropertiesComponent,
  ],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './rates.component.html',
  styleUrls: ['../screen.css', './rates.component.css'],
})
export class RatesComponent extends EntityScreenBase {
  private readonly favorites = new Favorites(inject(PropsService), EntityType.Rates, RATES_FAVORITES_KEY);
  protected readonly rates = signal<Rate[]>([]);
  protected readonly favoriteSet = signal<ReadonlySet<number>>(new Set(this.favorites.ids));
  protected readonly category = signal<string>('all');
  protected readonly retired = signal(false);
  protected readonly now = signal(Date.now());
  protected readonly kinds = KINDS;
  protected readonly addRate = this.addButton(tk('Add Rate'));

  protected readonly kpis = computed(() => rateKpis(this.rates(), this.now()));
  protected readonly shown = computed(() => {
    const c = this.category();
    const favs = this.favoriteSet();
    return this.rates()
      .filter((r) => c === 'all' || (c === 'fav' ? favs.has(r.Id) : String(r.Typ ?? 0) === c))
      .sort((a, b) => Number(favs.has(b.Id)) - Number(favs.has(a.Id)) || a.Symbol.localeCompare(b.Symbol));
  });

  constructor() {
    super();
    this.reload();
    void this.favorites.load().then((ids) => this.favoriteSet.set(new Set(ids)));
  }

  override reload(): void {
    this.entities.getObjects<Rate & Record<string, unknown>>(EntityType.Rates, this.showRetired).subscribe({
      next: (rows) => {
        this.rates.set(rows ?? []);
        this.now.set(Date.now());
      },
      error: (error) => this.logNotifyError(error, this.i18n.t('Loading rates failed')),
    });
  }

  protected setRetired(value: boolean): void {
    this.retired.set(value);
    this.onShowRetired(value);
  }

  protected fmt(value: unknown): string {
    return formatRate(value);
  }

  protected spread(rate: Rate): string {
    const p = spreadPercent(rate);
    return p === null ? '--' : `${p.toFixed(2)}%`;
  }

  protected age(rate: Rate): { text: string | null; date: Date | null } {
    const a = rateAge(rate.Lastupdate, this.now());
    if (!a) return { text: '--', date: null };
    return 'date' in a ? { text: null, date: a.date } : { text: this.i18n.t(a.key, a.params), date: null };
  }

  protected kindName(typ: unknown): string {
    return KINDS.find((k) => k.ID === Number(typ ?? 0))?.name ?? '';
  }

  protected async toggleFavorite(rate: Rate): Promise<void> {
    try {
      await this.favorites.toggle(rate.Id);
    } catch (error) {
      this.logNotifyError(error);
    }
    this.favoriteSet.set(new Set(this.favorites.ids));
  }

  protected edit(rate: Rate): void {
    this.openProperties('Rates', rate as unknown as Record<string, unknown>, rate.Id);
  }

  protected async add(): Promise<void> {
    await this.addRecord('Rates', {});
  }

  protected async sync(): Promise<void> {
    try {
      await firstValueFrom(this.entities.syncTerminals(), { defaultValue: '' });
      this.logNotifySuccess(this.i18n.t('Terminals sync job triggered successfully'));
    } catch (error) {
      this.logNotifyError(error);
    }
  }
}

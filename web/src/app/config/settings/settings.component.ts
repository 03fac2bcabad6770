import { ChangeDetectionStrategy, Component, HostListener, computed, inject, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { ActivatedRoute, Router } from '@angular/router';
import { firstValueFrom, forkJoin } from 'rxjs';
import { ButtonModule } from 'primeng/button';
import { CheckboxModule } from 'primeng/checkbox';
import { InputTextModule } from 'primeng/inputtext';
import { MultiSelectModule } from 'primeng/multiselect';
import { RadioButtonModule } from 'primeng/radiobutton';
import { SelectModule } from 'primeng/select';
import { ToggleSwitchModule } from 'primeng/toggleswitch';
import { ApiError } from '../../core/api-error';
import { EntitiesService } from '../../core/entities.service';
import { EntityType } from '../../core/entity-type';
import { I18nService } from '../../core/i18n/i18n.service';
import { TPipe } from '../../core/i18n/pipes';
import { PageBase } from '../../core/page-base';
import { SettingsService, TimeZoneOption } from '../../core/settings.service';
import { HasUnsavedChanges } from '../../properties/leave-guard';
import { UpdatesCardComponent } from '../../updates/updates-card.component';
import { AdvancedSettingsComponent } from './advanced-settings.component';
import { FieldState, buildFields, changeValue, checkField, isChanged, secretStatus } from './settings-form';
import {
  AdvancedRow,
  Problem,
  SETTINGS_AREAS,
  SettingSchema,
  SettingValue,
  matchesQuery,
} from './settings-logic';

/** The engine's configuration by area. */
@Component({
  selector: 'app-settings',
  imports: [
    FormsModule,
    ButtonModule,
    CheckboxModule,
    InputTextModule,
    MultiSelectModule,
    RadioButtonModule,
    SelectModule,
    ToggleSwitchModule,
    TPipe,
    UpdatesCardComponent,
    AdvancedSettingsComponent,
  ],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './settings.component.html',
  styleUrls: ['../screen.css', './settings.component.css'],
})
export class SettingsComponent extends PageBase implements HasUnsavedChanges {
  private readonly settings = inject(SettingsService);
  private readonly entities = inject(EntitiesService);
  private readonly i18n = inject(I18nService);
  private readonly route = inject(ActivatedRoute);
  private readonly router = inject(Router);

  protected readonly areas = SETTINGS_AREAS;
  protected readonly area = signal<string>(SETTINGS_AREAS[0]);
  protected readonly query = signal('');
  protected readonly loading = signal(true);
  protected readonly saving = signal(false);
  protected readonly schema = signal<SettingSchema[]>([]);
  protected readonly advanced = signal<AdvancedRow[]>([]);
  protected readonly secretsEncrypted = signal(true);
  protected readonly zones = signal<TimeZoneOption[]>([]);
  protected readonly sources = signal<string[]>([]);
  protected readonly metasymbols = signal<string[]>([]);
  protected readonly fields = signal<FieldState[]>([]);
  private values: SettingValue[] = [];
  /** Secrets already fetched in clear, so showing one again asks the engine no more. */
  private readonly revealedValues = new Map<string, string>();

  protected readonly areaFields = computed(() =>
    this.fields().filter(
      (f) => (this.query() ? true : f.entry.Area === this.area()) && matchesQuery(f.entry, this.query()),
    ),
  );
  protected readonly matchCounts = computed(() => {
    const counts: Record<string, number | undefined> = {};
    for (const f of this.fields())
      if (matchesQuery(f.entry, this.query())) counts[f.entry.Area] = (counts[f.entry.Area] ?? 0) + 1;
    return counts;
  });
  protected readonly dirtyAreas = computed(
    () =>
      new Set(
        this.fields()
          .filter(isChanged)
          .map((f) => f.entry.Area),
      ),
  );
  protected readonly schemaKeys = computed(() => this.schema().map((s) => s.Key));
  protected readonly secretStatus = secretStatus;

  constructor() {
    super();
    this.subscriptions.add(
      this.route.queryParamMap.subscribe((params) => {
        const area = params.get('area');
        if (area && SETTINGS_AREAS.includes(area)) this.area.set(area);
      }),
    );
    void this.load();
  }

  hasUnsavedChanges(): boolean {
    return this.fields().some(isChanged);
  }

  @HostListener('window:beforeunload', ['$event'])
  protected onBeforeUnload(event: BeforeUnloadEvent): void {
    if (this.hasUnsavedChanges()) event.preventDefault();
  }

  protected async load(): Promise<void> {
    this.loading.set(true);
    try {
      const all = await firstValueFrom(
        forkJoin({
          schema: this.settings.schema(),
          snapshot: this.settings.snapshot(),
          zones: this.settings.timezones(),
          sources: this.settings.cryptoSources(),
          metas: this.entities.getObjects(EntityType.MetaSymbol, false),
        }),
      );
      const schema = [...(all.schema ?? [])].sort((a, b) => a.Order - b.Order);
      this.schema.set(schema);
      this.values = all.snapshot?.Values ?? [];
      this.advanced.set(all.snapshot?.Advanced ?? []);
      this.secretsEncrypted.set(all.snapshot?.SecretsEncrypted !== false);
      this.zones.set(all.zones ?? []);
      this.sources.set(all.sources ?? []);
      this.metasymbols.set((all.metas ?? []).map((m) => String(m['Name'] ?? '')).filter((n) => n));
      this.fields.set(buildFields(schema, this.values, new Set(this.zones().map((z) => z.Id))));
    } catch (error) {
      this.logNotifyError(error, this.i18n.t('Failed to load settings'));
    } finally {
      this.loading.set(false);
    }
  }

  protected selectArea(area: string): void {
    this.area.set(area);
    void this.router.navigate([], { queryParams: { area }, queryParamsHandling: 'merge', replaceUrl: true });
  }

  protected problemText(problem: Problem | string | null): string {
    if (!problem) return '';
    return typeof problem === 'string' ? problem : this.i18n.t(problem.key, problem.params);
  }

  protected update(key: string, change: Partial<FieldState>): void {
    this.fields.update((list) =>
      list.map((f) => (f.entry.Key === key ? { ...f, ...change, error: null } : f)),
    );
  }

  protected setSecretMode(field: FieldState, mode: 'keep' | 'replace' | 'clear'): void {
    if (!field.secret) return;
    this.update(field.entry.Key, { value: '', secret: { ...field.secret, mode } });
  }

  protected async reveal(field: FieldState): Promise<void> {
    if (!field.secret) return;
    if (field.secret.revealed !== null) {
      this.update(field.entry.Key, { secret: { ...field.secret, revealed: null } });
      return;
    }
    const cached = this.revealedValues.get(field.entry.Key);
    if (cached !== undefined) {
      this.update(field.entry.Key, { secret: { ...field.secret, revealed: cached } });
      return;
    }
    try {
      const reply = await firstValueFrom(this.settings.reveal(field.entry.Key));
      const value = reply?.Value ?? '';
      this.revealedValues.set(field.entry.Key, value);
      this.update(field.entry.Key, { secret: { ...field.secret, revealed: value } });
    } catch (error) {
      const unreachable = error instanceof ApiError && error.status === 0;
      this.logNotifyError(
        unreachable ? this.i18n.t('Server unreachable. Try again in a moment.') : error,
        unreachable ? undefined : this.i18n.t('Failed to reveal value'),
      );
    }
  }

  protected toggleSource(field: FieldState, name: string, on: boolean): void {
    const list = Array.isArray(field.value) ? field.value : [];
    const next = on ? [...list.filter((s) => s !== name), name] : list.filter((s) => s !== name);
    const primary = next.includes(field.primary ?? '') ? field.primary : (next[0] ?? null);
    this.update(field.entry.Key, { value: next, primary });
  }

  protected sourceNames(field: FieldState): string[] {
    const stored = Array.isArray(field.value) ? field.value : [];
    return [...this.sources(), ...stored.filter((s) => !this.sources().includes(s))];
  }

  protected isOn(field: FieldState, name: string): boolean {
    return Array.isArray(field.value) && field.value.includes(name);
  }

  protected discard(area: string): void {
    const zoneIds = new Set(this.zones().map((z) => z.Id));
    const rebuilt = buildFields(this.schema(), this.values, zoneIds);
    this.fields.update((list) =>
      list.map((f) => (f.entry.Area === area ? rebuilt.find((r) => r.entry.Key === f.entry.Key)! : f)),
    );
  }

  protected async saveArea(area: string): Promise<void> {
    if (this.saving()) return;
    const changed = this.fields().filter((f) => f.entry.Area === area && isChanged(f));
    let invalid = false;
    const checked = this.fields().map((f) => {
      if (!changed.includes(f)) return f;
      const error = checkField(f);
      if (error) invalid = true;
      return { ...f, error };
    });
    this.fields.set(checked);
    if (invalid) {
      this.logNotifyWarning(this.i18n.t('Fix the highlighted fields first.'));
      return;
    }
    if (!changed.length) return;
    this.saving.set(true);
    try {
      const reply = await firstValueFrom(
        this.settings.save(changed.map((f) => ({ Key: f.entry.Key, Value: changeValue(f) }))),
      );
      await this.reloadArea(area);
      const warnings = reply?.Warnings ?? {};
      this.fields.update((list) =>
        list.map((f) => {
          const w = warnings[f.entry.Key];
          return w ? { ...f, warnings: Array.isArray(w) ? w : [w] } : f;
        }),
      );
      this.logNotifySuccess(this.i18n.t('{area} saved', { area: this.i18n.t(area) }));
    } catch (error) {
      this.showSaveErrors(error);
    } finally {
      this.saving.set(false);
    }
  }

  private async reloadArea(area: string): Promise<void> {
    this.revealedValues.clear();
    const snapshot = await firstValueFrom(this.settings.snapshot());
    this.values = snapshot?.Values ?? [];
    this.advanced.set(snapshot?.Advanced ?? []);
    this.discard(area);
  }

  private showSaveErrors(error: unknown): void {
    const fieldErrors = error instanceof ApiError ? error.fieldErrors : null;
    if (!fieldErrors || Object.keys(fieldErrors).length === 0) {
      if (error instanceof ApiError && error.status === 400)
        this.logNotifyError(this.i18n.t('Some values were rejected; nothing was saved.'));
      else this.logNotifyError(error, this.i18n.t('Failed to save settings'));
      return;
    }
    const keys = new Set(this.fields().map((f) => f.entry.Key));
    const loose: string[] = [];
    for (const [key, messages] of Object.entries(fieldErrors))
      if (!keys.has(key)) loose.push(`${key}: ${messages.join('; ')}`);
    this.fields.update((list) =>
      list.map((f) => (fieldErrors[f.entry.Key] ? { ...f, error: fieldErrors[f.entry.Key].join('; ') } : f)),
    );
    if (loose.length) this.logNotifyError(loose.join('\n'));
  }

  protected syncTerminals(): void {
    this.settings.subscribeNotify(this.settings.syncTerminals());
  }

  protected onAdvancedChanged(): void {
    void this.reloadArea('Advanced');
  }
}

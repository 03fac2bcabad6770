import { DatePipe } from '@angular/common';
import {
  ChangeDetectionStrategy,
  Component,
  EventEmitter,
  Output,
  computed,
  inject,
  input,
  model,
  signal,
} from '@angular/core';
import { FormsModule } from '@angular/forms';
import { Subscription } from 'rxjs';
import { ButtonModule } from 'primeng/button';
import { DialogModule } from 'primeng/dialog';
import { InputTextModule } from 'primeng/inputtext';
import { EntityType, entityTypeOf } from '../core/entity-type';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { NotifyService } from '../core/notify.service';
import { PropInstance, PropsService } from '../core/props.service';
import { ConfirmBoxComponent, ConfirmRequest } from './confirm-box.component';
import { PropFieldComponent } from './prop-field.component';
import {
  GroupView,
  PropDefsTable,
  PropGroup,
  PropValues,
  buildGroups,
  definitionsOf,
  derivedDefinitions,
  filterGroups,
  isMissing,
  mergeValues,
  missingRequired,
  parseVals,
  valsText,
} from './prop-logic';
import DEFINITIONS from './propdefs.json';

/** The bundled definitions (the same file ships as assets/propdefs.json). */
export const PROP_DEFS = DEFINITIONS as unknown as PropDefsTable;

/** The generic record editor: typed fields in groups, merged from defaults, stored set and record. */
@Component({
  selector: 'app-properties',
  imports: [
    DatePipe,
    FormsModule,
    ButtonModule,
    DialogModule,
    InputTextModule,
    TPipe,
    ConfirmBoxComponent,
    PropFieldComponent,
  ],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './properties.component.html',
  styleUrl: './properties.component.css',
})
export class PropertiesComponent {
  private readonly props = inject(PropsService);
  private readonly notify = inject(NotifyService);
  private readonly i18n = inject(I18nService);

  /** Dialog title; else "{entity} Properties", else "Properties". */
  readonly title = input<string>('');
  /** Offers "Reset to defaults". */
  readonly allowReset = input(false);
  /** Every field read-only and no "Save". */
  readonly readOnly = input(false);
  /** Two-way visibility. */
  readonly parentVisible = model(false);
  /** When a screen listens, it saves instead of the panel. */
  @Output() readonly save = new EventEmitter<PropertiesComponent>();
  /** When a screen listens, it resets instead of the panel. */
  @Output() readonly reset = new EventEmitter<PropertiesComponent>();

  readonly objectId = signal<number | null>(null);
  readonly entityName = signal('');
  readonly entityType = signal<EntityType>(EntityType.Undefined);
  readonly values = signal<PropValues>({});
  readonly instance = signal<PropInstance | null>(null);

  protected readonly loading = signal(false);
  protected readonly saving = signal(false);
  protected readonly dirty = signal(false);
  protected readonly search = signal('');
  protected readonly invalid = signal<ReadonlySet<string>>(new Set());
  protected readonly collapsed = signal<ReadonlySet<string>>(new Set());
  protected readonly confirmRequest = signal<ConfirmRequest | null>(null);
  private readonly definitions = signal<PropGroup[]>([]);
  private object: Record<string, unknown> | null = null;
  private pending: Subscription | null = null;

  protected readonly groups = computed<GroupView[]>(() => buildGroups(this.definitions(), this.readOnly()));
  protected readonly shownGroups = computed(() => filterGroups(this.groups(), this.search()));
  protected readonly fieldCount = computed(() => this.groups().reduce((n, g) => n + g.fields.length, 0));
  protected readonly heading = computed(() => {
    if (this.title()) return this.title();
    const entity = this.entityName();
    return entity ? this.i18n.t('{entity} Properties', { entity }) : this.i18n.t('Properties');
  });

  /** A user edit is pending. */
  isDirty(): boolean {
    return this.dirty() && (this.parentVisible() || this.confirmRequest() !== null);
  }

  /** Opens the panel for a record (id null for a new one). */
  setData(objectId: number | null, entityName: string, object: Record<string, unknown> | null): void {
    this.pending?.unsubscribe();
    this.pending = null;
    this.objectId.set(objectId && objectId > 0 ? objectId : null);
    this.entityName.set(entityName ?? '');
    this.entityType.set(entityTypeOf(entityName));
    this.search.set('');
    this.dirty.set(false);
    this.invalid.set(new Set());
    this.instance.set(null);
    this.object = object;

    let groups = definitionsOf(PROP_DEFS, entityName);
    if (groups.length === 0) groups = derivedDefinitions(object);
    if (groups.length === 0) {
      this.notify.showToast(
        this.i18n.t("No property definitions found for '{entity}'.", {
          entity: entityName || this.i18n.t('unknown entity'),
        }),
        'error',
      );
      return;
    }
    this.definitions.set(groups);
    this.values.set({});
    this.parentVisible.set(true);

    const id = this.objectId();
    if (!this.entityType() || id === null) {
      this.applyValues({});
      return;
    }
    this.loading.set(true);
    this.pending = this.props.getInstance(this.entityType(), id).subscribe({
      next: (instance) => {
        this.loading.set(false);
        this.instance.set(instance ?? null);
        const parsed = parseVals(instance?.Vals);
        if (parsed.corrupted)
          this.notify.showToast(
            this.i18n.t('Stored properties were corrupted - defaults are shown instead.'),
            'warning',
            5000,
          );
        this.applyValues(parsed.vals);
      },
      error: (error) => {
        this.loading.set(false);
        this.notify.showError(error);
        this.finishClose();
      },
    });
  }

  /** Sets one field's value (also used by screens that fill values in). */
  updateProperty(name: string, value: unknown, isNew = false): void {
    const current = this.values()[name];
    const type = current?.type ?? this.defType(name) ?? 'string';
    this.values.update((v) => ({ ...v, [name]: { value, type } }));
    if (!isNew) this.dirty.set(true);
    if (this.invalid().has(name) && !isMissing(value)) {
      const next = new Set(this.invalid());
      next.delete(name);
      this.invalid.set(next);
    }
  }

  /** Replaces the choices of an enumeration field (run-time lists such as accounts). */
  setItems(name: string, items: { ID: unknown; name: string }[]): void {
    this.definitions.update((groups) =>
      groups.map((g) => ({
        ...g,
        defs: g.defs.map((d) => (d.name === name ? { ...d, items } : d)),
      })),
    );
  }

  /** The user pressed "Save". */
  async onSave(): Promise<void> {
    if (this.loading() || this.saving() || this.readOnly()) return;
    const missing = missingRequired(this.groups(), this.values());
    this.invalid.set(new Set(missing));
    if (missing.length) {
      this.notify.showToast(
        this.i18n.t('Please correct the highlighted fields before saving.'),
        'warning',
        4000,
      );
      return;
    }
    if (this.save.observed) {
      this.save.emit(this);
      return;
    }
    await this.storeInstance();
  }

  /** Stores the property set; a new record has none and only closes. */
  async storeInstance(): Promise<boolean> {
    const instance = this.instance();
    if (!instance || this.objectId() === null) {
      this.finishClose();
      return true;
    }
    const values = { ...this.values() };
    if (values['Id']) values['Id'] = { ...values['Id'], value: instance.objId || this.objectId() };
    const body: PropInstance = { ...instance, Vals: valsText(values) };
    this.saving.set(true);
    try {
      await new Promise<void>((resolve, reject) =>
        this.props.saveInstance(body).subscribe({ next: () => resolve(), error: reject, complete: resolve }),
      );
      this.notify.showToast(this.i18n.t('Properties saved.'), 'success', 2000);
      this.dirty.set(false);
      this.finishClose();
      return true;
    } catch (error) {
      this.notify.showError(error);
      return false;
    } finally {
      this.saving.set(false);
    }
  }

  /** Marks the panel busy while a screen saves through it. */
  setSaving(busy: boolean): void {
    this.saving.set(busy);
  }

  protected askReset(): void {
    const entity = this.entityName();
    const html = entity
      ? this.i18n.t('Reset <b>{entity}</b> properties back to their default values?', {
          entity: escapeHtml(entity),
        })
      : this.i18n.t('Reset <b>these</b> properties back to their default values?');
    this.confirmRequest.set({
      title: this.i18n.t('Reset properties'),
      html,
      accept: () => void this.resetSettings(),
    });
  }

  /** Puts the stored property set back to its defaults. */
  async resetSettings(): Promise<void> {
    if (this.reset.observed) {
      this.reset.emit(this);
      return;
    }
    const instance = this.instance();
    if (!instance) {
      this.notify.showToast(
        this.i18n.t('There is nothing to reset yet - save the object first.'),
        'warning',
        4000,
      );
      return;
    }
    this.saving.set(true);
    this.props.resetSettings(instance).subscribe({
      next: () => {
        this.saving.set(false);
        this.notify.showToast(this.i18n.t('Properties were reset to defaults.'), 'success', 2500);
        this.dirty.set(false);
        this.finishClose();
      },
      error: (error) => {
        this.saving.set(false);
        this.notify.showError(error);
      },
    });
  }

  /** Closes, asking first when a user edit is pending. */
  close(): void {
    if (!this.dirty()) {
      this.finishClose();
      return;
    }
    this.confirmRequest.set({
      title: this.i18n.t('Unsaved changes'),
      html: this.i18n.t('There are unsaved changes. Discard them?'),
      accept: () => this.finishClose(),
      // The dialog may already have hidden itself (close button, Escape): show it again.
      reject: () => this.parentVisible.set(true),
    });
  }

  /** Closes without asking. */
  finishClose(): void {
    this.pending?.unsubscribe();
    this.pending = null;
    this.loading.set(false);
    this.dirty.set(false);
    this.values.set({});
    this.definitions.set([]);
    this.search.set('');
    this.parentVisible.set(false);
  }

  protected onVisibleChange(visible: boolean): void {
    if (visible) return;
    if (this.dirty()) this.parentVisible.set(false);
    this.close();
  }

  protected toggleGroup(name: string): void {
    const next = new Set(this.collapsed());
    if (next.has(name)) next.delete(name);
    else next.add(name);
    this.collapsed.set(next);
  }

  protected setAllCollapsed(collapse: boolean): void {
    const next = new Set(this.collapsed());
    for (const g of this.shownGroups()) {
      if (collapse) next.add(g.name);
      else next.delete(g.name);
    }
    this.collapsed.set(next);
  }

  protected valueOf(name: string): unknown {
    return this.values()[name]?.value ?? null;
  }

  private applyValues(stored: Record<string, unknown>): void {
    const merged = mergeValues(this.definitions(), stored, this.object);
    // A field without a value starts at its default.
    for (const group of this.definitions())
      for (const def of group.defs)
        if (merged[def.name]?.value === undefined)
          merged[def.name] = { value: def.defaultValue ?? null, type: def.type ?? 'string' };
    this.values.set(merged);
  }

  private defType(name: string): string | undefined {
    for (const g of this.definitions()) for (const d of g.defs) if (d.name === name) return d.type;
    return undefined;
  }
}

function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

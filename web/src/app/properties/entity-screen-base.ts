import { Directive, inject, signal, viewChild } from '@angular/core';
import { firstValueFrom } from 'rxjs';
import { EntitiesService } from '../core/entities.service';
import { entityTypeOf } from '../core/entity-type';
import { I18nService } from '../core/i18n/i18n.service';
import { PageBase } from '../core/page-base';
import { HasUnsavedChanges } from './leave-guard';
import { mergeIntoObject } from './prop-logic';
import { PropertiesComponent } from './properties.component';

/** A toolbar add button: plus icon and its text. */
export interface AddButton {
  icon: 'cil-plus';
  text: string;
}

/** A screen of records edited through the property panel. */
@Directive()
export abstract class EntityScreenBase extends PageBase implements HasUnsavedChanges {
  protected readonly entities = inject(EntitiesService);
  protected readonly i18n = inject(I18nService);
  protected readonly panel = viewChild(PropertiesComponent);
  protected readonly panelVisible = signal(false);
  /** The record shown in the panel. */
  protected currentObject: Record<string, unknown> | null = null;

  /** The panel's title: "{entity} Properties" once it has an entity. */
  protected get propsTitle(): string {
    const entity = this.panel()?.entityName();
    return entity ? this.i18n.t('{entity} Properties', { entity }) : this.i18n.t('Properties');
  }

  protected addButton(text: string): AddButton {
    return { icon: 'cil-plus', text };
  }

  hasUnsavedChanges(): boolean {
    return !!this.panel()?.isDirty();
  }

  /** Loads the screen's rows (honours `showRetired`). */
  abstract reload(): void;

  protected onShowRetired(value: boolean): void {
    this.showRetired = value;
    this.reload();
  }

  /** Opens the panel for a record; id null for a new one. */
  protected openProperties(entityName: string, object: Record<string, unknown>, id: number | null): void {
    this.currentObject = object;
    this.panel()?.setData(id, entityName, object);
  }

  /** The panel's save: the record first, then the stored property set. */
  protected async onPanelSave(panel: PropertiesComponent): Promise<void> {
    const entity = panel.entityName();
    const type = entityTypeOf(entity);
    const id = panel.objectId();
    const record = mergeIntoObject(this.currentObject ?? {}, panel.values(), id);
    panel.setSaving(true);
    try {
      if (id !== null) {
        await firstValueFrom(this.entities.update(type, id, record), { defaultValue: null });
        panel.setSaving(false);
        await panel.storeInstance();
        this.logNotifySuccess(this.i18n.t('{entity} updated successfully', { entity }));
        this.afterUpdate(record);
      } else {
        const newId = Number(await firstValueFrom(this.entities.insert(type, record)));
        record['Id'] = newId;
        panel.setSaving(false);
        panel.finishClose();
        this.logNotifySuccess(this.i18n.t('{entity} added successfully', { entity }));
        await this.afterInsert(entity, newId, record);
      }
    } catch (error) {
      panel.setSaving(false);
      this.logNotifyError(error);
    }
  }

  /** Adds a record with the engine's defaults for what `object` leaves out. */
  protected async addRecord(entityName: string, object: Record<string, unknown>): Promise<number | null> {
    try {
      const newId = Number(await firstValueFrom(this.entities.insert(entityTypeOf(entityName), object)));
      this.logNotifySuccess(this.i18n.t('{entity} added successfully', { entity: entityName }));
      await this.afterInsert(entityName, newId, { ...object, Id: newId });
      return newId;
    } catch (error) {
      this.logNotifyError(error);
      return null;
    }
  }

  protected afterUpdate(_record: Record<string, unknown>): void {
    this.reload();
  }

  protected async afterInsert(_entity: string, _id: number, _record: Record<string, unknown>): Promise<void> {
    this.reload();
  }
}

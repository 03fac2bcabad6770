import { DatePipe } from '@angular/common';
import { ChangeDetectionStrategy, Component, computed, inject, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { firstValueFrom } from 'rxjs';
import { ButtonModule } from 'primeng/button';
import { InputTextModule } from 'primeng/inputtext';
import { ToggleSwitchModule } from 'primeng/toggleswitch';
import { EntitiesService } from '../../core/entities.service';
import { EntityType } from '../../core/entity-type';
import { I18nService } from '../../core/i18n/i18n.service';
import { TPipe } from '../../core/i18n/pipes';
import { PageBase } from '../../core/page-base';
import { HasUnsavedChanges } from '../../properties/leave-guard';
import {
  Person,
  ROLES,
  ageInDays,
  initials,
  passwordScore,
  personStatus,
  pickPerson,
  strengthColor,
  strengthLabel,
} from './person-logic';

/** The signed-in person: credential, role and state. */
@Component({
  selector: 'app-person',
  imports: [DatePipe, FormsModule, ButtonModule, InputTextModule, ToggleSwitchModule, TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './person.component.html',
  styleUrls: ['../screen.css', './person.component.css'],
})
export class PersonComponent extends PageBase implements HasUnsavedChanges {
  private readonly entities = inject(EntitiesService);
  private readonly i18n = inject(I18nService);

  protected readonly person = signal<Person | null>(null);
  protected readonly credential = signal('');
  protected readonly role = signal('GUEST');
  protected readonly active = signal(false);
  protected readonly retired = signal(false);
  protected readonly dirty = signal(false);
  protected readonly saving = signal(false);
  protected readonly missing = signal<string | null>(null);
  protected readonly roles = ROLES;

  protected readonly score = computed(() => passwordScore(this.credential()));
  protected readonly strength = computed(() => strengthLabel(this.score()));
  protected readonly color = computed(() => strengthColor(this.score()));
  protected readonly initials = computed(() => initials(this.person()?.Mail ?? ''));
  protected readonly status = computed(() => {
    const p = this.person();
    return p ? personStatus({ ...p, Active: this.active(), Retired: this.retired() }) : '';
  });
  protected readonly days = computed(() => ageInDays(this.person()?.Created, Date.now()));
  protected readonly customRole = computed(() => !ROLES.some((r) => r.id === this.role()));

  constructor() {
    super();
    void this.load();
  }

  hasUnsavedChanges(): boolean {
    return this.dirty();
  }

  protected async load(): Promise<void> {
    const mail = this.currentStoredUser?.userName ?? '';
    try {
      const persons =
        (await firstValueFrom(
          this.entities.getObjects<Person & Record<string, unknown>>(EntityType.Person, true),
          { defaultValue: [] },
        )) ?? [];
      const person = pickPerson(persons, mail);
      this.person.set(person);
      this.missing.set(person ? null : this.i18n.t('Person not found for: {mail}', { mail }));
      this.credential.set('');
      this.role.set(person?.Privilege ?? 'GUEST');
      this.active.set(!!person?.Active);
      this.retired.set(!!person?.Retired);
      this.dirty.set(false);
    } catch (error) {
      this.logNotifyError(error);
    }
  }

  protected change<T>(target: { set(value: T): void }, value: T): void {
    target.set(value);
    this.dirty.set(true);
  }

  protected async save(): Promise<void> {
    const person = this.person();
    if (!person || this.saving()) return;
    const record: Record<string, unknown> = {
      ...person,
      Privilege: this.role(),
      Active: this.active(),
      Retired: this.retired(),
    };
    if (this.credential()) record['Credential'] = this.credential();
    else delete record['Credential'];
    this.saving.set(true);
    try {
      await firstValueFrom(this.entities.update(EntityType.Person, person.Id, record), {
        defaultValue: null,
      });
      this.logNotifySuccess(this.i18n.t('Person saved successfully'));
      await this.load();
    } catch (error) {
      this.logNotifyError(error);
    } finally {
      this.saving.set(false);
    }
  }
}

import { ChangeDetectionStrategy, Component, computed, inject, output, signal } from '@angular/core';
import { NgTemplateOutlet } from '@angular/common';
import { FormsModule } from '@angular/forms';
import { firstValueFrom } from 'rxjs';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { NotifyService } from '../core/notify.service';
import { categoryTree, DEFAULT_CATEGORY_COLOR, moveCategory, swapPartner } from './category-tree';
import { SpendingApiService } from './spending-api';
import { categoryLabel } from './spending-logic';
import { CategoryKind, SpendingCategory } from './spending-types';

type Edited = Pick<SpendingCategory, 'Id' | 'ParentId' | 'Kind' | 'Name' | 'SystemKey' | 'Color' | 'Icon'>;

/** Income and expense categories: a two-level tree, edited, archived and reordered in place. */
@Component({
  selector: 'app-categories-tab',
  imports: [FormsModule, NgTemplateOutlet, TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  styleUrls: ['./spending-forms.css'],
  template: `
    <div class="cat-tab" data-test="categories-tab">
      <div class="toolbar">
        <div class="kinds" role="group">
          <button
            type="button"
            data-test="cat-kind-1"
            [class.active]="kind() === expense"
            (click)="kind.set(expense)"
          >
            {{ 'Expense' | t }}
          </button>
          <button
            type="button"
            data-test="cat-kind-2"
            [class.active]="kind() === income"
            (click)="kind.set(income)"
          >
            {{ 'Income' | t }}
          </button>
        </div>
        <label class="check"
          ><input
            type="checkbox"
            data-test="cat-show-archived"
            [ngModel]="showArchived()"
            (ngModelChange)="showArchived.set($event)"
          />
          {{ 'Show archived' | t }}</label
        >
        <button type="button" data-test="cat-add" (click)="startNew(null)">+ {{ 'Add category' | t }}</button>
      </div>

      @if (edited(); as e) {
        <form class="editor" data-test="cat-editor" (ngSubmit)="save()" novalidate>
          <label
            >{{ 'Name' | t }}
            <input
              name="name"
              data-test="cat-name"
              maxlength="100"
              [ngModel]="e.Name"
              (ngModelChange)="patch({ Name: $event })"
          /></label>
          <label
            >{{ 'Parent' | t }}
            <select name="parent" [ngModel]="e.ParentId" (ngModelChange)="patch({ ParentId: $event })">
              <option [ngValue]="null">{{ '(top level)' | t }}</option>
              @for (p of parentChoices(); track p.Id) {
                <option [ngValue]="p.Id">{{ label(p) }}</option>
              }
            </select>
          </label>
          <label
            >{{ 'Colour' | t }}
            <input type="color" name="color" [ngModel]="e.Color" (ngModelChange)="patch({ Color: $event })"
          /></label>
          <button type="submit" data-test="cat-save">{{ 'Save' | t }}</button>
          <button type="button" (click)="edited.set(null)">{{ 'Cancel' | t }}</button>
        </form>
      }

      <ul class="tree" data-test="cat-tree">
        @for (node of tree(); track node.category.Id) {
          <li>
            <ng-container *ngTemplateOutlet="row; context: { $implicit: node.category, top: true }" />
            @if (node.children.length) {
              <ul>
                @for (child of node.children; track child.Id) {
                  <li><ng-container *ngTemplateOutlet="row; context: { $implicit: child, top: false }" /></li>
                }
              </ul>
            }
          </li>
        }
      </ul>

      <ng-template #row let-c let-top="top">
        <div class="cat-row" [class.archived]="c.Archived" [attr.data-test]="'cat-' + c.Id">
          <span class="swatch" [style.background]="c.Color"></span>
          <span class="cat-label" data-test="cat-label">{{ label(c) }}</span>
          <button
            type="button"
            data-test="cat-up"
            [title]="'Move up' | t"
            [disabled]="!canMove(c.Id, -1)"
            (click)="move(c.Id, -1)"
          >
            ▲
          </button>
          <button
            type="button"
            data-test="cat-down"
            [title]="'Move down' | t"
            [disabled]="!canMove(c.Id, 1)"
            (click)="move(c.Id, 1)"
          >
            ▼
          </button>
          <button type="button" (click)="startEdit(c)">{{ 'Edit' | t }}</button>
          @if (top && !c.Archived) {
            <button type="button" (click)="startNew(c)">{{ 'Subcategory' | t }}</button>
          }
          <button type="button" data-test="cat-archive" (click)="archive(c)">
            {{ (c.Archived ? 'Restore' : 'Archive') | t }}
          </button>
        </div>
      </ng-template>
    </div>
  `,
  styles: `
    .cat-tab {
      display: grid;
      gap: 0.75rem;
    }
    .toolbar,
    .editor {
      display: flex;
      flex-wrap: wrap;
      gap: 0.75rem;
      align-items: end;
    }
    .editor label {
      display: grid;
      gap: 0.2rem;
      font-size: 0.85rem;
    }
    .kinds {
      display: flex;
      gap: 0.25rem;
    }
    .kinds .active {
      background: var(--p-primary-color, #4e79a7);
      color: #fff;
    }
    .tree,
    .tree ul {
      list-style: none;
      margin: 0;
      padding-left: 0;
    }
    .tree ul {
      padding-left: 1.75rem;
    }
    .cat-row {
      display: flex;
      gap: 0.4rem;
      align-items: center;
      padding: 0.2rem 0;
    }
    .cat-label {
      min-width: 12rem;
    }
    .archived {
      opacity: 0.55;
    }
    .swatch {
      width: 0.8rem;
      height: 0.8rem;
      border-radius: 50%;
      display: inline-block;
    }
  `,
})
export class CategoriesTabComponent {
  private readonly api = inject(SpendingApiService);
  private readonly notify = inject(NotifyService);
  private readonly i18n = inject(I18nService);

  /** Categories were saved, archived or reordered. */
  readonly changed = output<void>();

  protected readonly expense = CategoryKind.Expense;
  protected readonly income = CategoryKind.Income;
  protected readonly kind = signal(CategoryKind.Expense);
  protected readonly showArchived = signal(false);
  protected readonly all = signal<SpendingCategory[]>([]);
  protected readonly edited = signal<Edited | null>(null);
  protected readonly tree = computed(() => categoryTree(this.all(), this.kind(), this.showArchived()));
  protected readonly parentChoices = computed(() =>
    categoryTree(this.all(), this.kind(), false)
      .map((n) => n.category)
      .filter((c) => c.Id !== this.edited()?.Id),
  );

  constructor() {
    void this.load();
  }

  protected label(c: SpendingCategory): string {
    return categoryLabel(c, (k) => this.i18n.t(k));
  }

  private async load(): Promise<void> {
    try {
      this.all.set((await firstValueFrom(this.api.categories(true), { defaultValue: [] })) ?? []);
    } catch (error) {
      this.notify.showError(error, this.i18n.t('Loading categories failed'));
    }
  }

  private announce(): void {
    this.changed.emit();
    this.api.notifyChanged();
  }

  protected startNew(parent: SpendingCategory | null): void {
    this.edited.set({
      Id: 0,
      ParentId: parent?.Id ?? null,
      Kind: this.kind(),
      Name: '',
      SystemKey: null,
      Color: parent?.Color || DEFAULT_CATEGORY_COLOR,
      Icon: null,
    });
  }

  protected startEdit(c: SpendingCategory): void {
    this.edited.set({ ...c, Color: c.Color || DEFAULT_CATEGORY_COLOR });
  }

  protected patch(change: Partial<Edited>): void {
    this.edited.update((e) => (e ? { ...e, ...change } : e));
  }

  protected async save(): Promise<void> {
    const e = this.edited();
    if (!e) return;
    const name = (e.Name ?? '').trim();
    if (!name && !e.SystemKey) return this.notify.showToast(this.i18n.t('Enter a name'), 'error');
    const parent = this.all().find((c) => c.Id === e.ParentId);
    try {
      await firstValueFrom(
        this.api.saveCategory({
          ...e,
          Id: e.Id || undefined,
          Name: name || null,
          Kind: parent ? parent.Kind : e.Kind,
        }),
      );
      this.notify.showToast(this.i18n.t('Category saved'), 'success');
      this.edited.set(null);
      await this.load();
      this.announce();
    } catch (error) {
      this.notify.showError(error, this.i18n.t('Saving the category failed'));
    }
  }

  protected async archive(c: SpendingCategory): Promise<void> {
    try {
      await firstValueFrom(this.api.archiveCategory(c.Id, !c.Archived));
      await this.load();
      this.announce();
    } catch (error) {
      this.notify.showError(error, this.i18n.t('Saving the category failed'));
    }
  }

  protected canMove(id: number, direction: -1 | 1): boolean {
    return swapPartner(this.all(), id, direction, this.showArchived()) !== null;
  }

  protected async move(id: number, direction: -1 | 1): Promise<void> {
    const order = moveCategory(this.all(), id, direction, this.showArchived());
    if (!order) return;
    try {
      const answer = await firstValueFrom(this.api.reorderCategories(order), { defaultValue: [] });
      if (answer?.length) this.all.set(answer);
      this.announce();
    } catch (error) {
      this.notify.showError(error, this.i18n.t('Reordering failed'));
      await this.load();
    }
  }
}

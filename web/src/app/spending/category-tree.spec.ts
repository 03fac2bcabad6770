import { describe, expect, it } from 'vitest';
import { categoryTree, moveCategory, swapPartner } from './category-tree';
import { CategoryKind, SpendingCategory } from './spending-types';

const c = (Id: number, Sort: number, over: Partial<SpendingCategory> = {}): SpendingCategory => ({
  Id,
  ParentId: null,
  Kind: CategoryKind.Expense,
  Name: `c${Id}`,
  SystemKey: null,
  Icon: null,
  Color: null,
  Sort,
  Archived: false,
  ...over,
});

const all = [
  c(1, 1),
  c(2, 2, { Archived: true }),
  c(3, 3),
  c(4, 4, { ParentId: 1 }),
  c(5, 5, { ParentId: 1 }),
  c(6, 6, { Kind: CategoryKind.Income }),
  c(7, 7, { Kind: CategoryKind.Income }),
];

describe('category tree', () => {
  it('lists a kind with its children, hiding archived ones unless shown', () => {
    expect(
      categoryTree(all, CategoryKind.Expense, false).map((n) => [n.category.Id, n.children.map((k) => k.Id)]),
    ).toEqual([
      [1, [4, 5]],
      [3, []],
    ]);
    expect(categoryTree(all, CategoryKind.Expense, true).map((n) => n.category.Id)).toEqual([1, 2, 3]);
  });

  it('cannot move the first visible top-level entry up', () => {
    expect(swapPartner(all, 1, -1, false)).toBeNull();
    expect(moveCategory(all, 1, -1, false)).toBeNull();
    expect(swapPartner(all, 5, 1, false)).toBeNull();
  });

  it('skips a hidden archived entry and sends every id, expenses first', () => {
    expect(swapPartner(all, 1, 1, false)).toBe(3);
    expect(moveCategory(all, 1, 1, false)).toEqual([3, 2, 1, 4, 5, 6, 7]);
    expect(moveCategory(all, 1, 1, true)).toEqual([2, 1, 4, 5, 3, 6, 7]);
    expect(moveCategory(all, 5, -1, false)).toEqual([1, 5, 4, 2, 3, 6, 7]);
    expect(moveCategory(all, 7, -1, false)).toEqual([1, 4, 5, 2, 3, 7, 6]);
  });
});

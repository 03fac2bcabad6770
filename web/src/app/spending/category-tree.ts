/** The categories tab's tree and its reordering. */
import { CategoryKind, SpendingCategory } from './spending-types';

export const DEFAULT_CATEGORY_COLOR = '#4e79a7';

export interface TreeNode {
  category: SpendingCategory;
  children: SpendingCategory[];
}

const bySortThenId = (a: SpendingCategory, b: SpendingCategory) => a.Sort - b.Sort || a.Id - b.Id;

/** Top-level entries of a kind with their children; archived ones only when shown. */
export function categoryTree(
  all: readonly SpendingCategory[],
  kind: CategoryKind,
  showArchived = true,
): TreeNode[] {
  const list = all.filter((c) => showArchived || !c.Archived);
  const ids = new Set(list.map((c) => c.Id));
  return list
    .filter((c) => c.Kind === kind && (c.ParentId === null || !ids.has(c.ParentId)))
    .sort(bySortThenId)
    .map((category) => ({
      category,
      children: list.filter((c) => c.ParentId === category.Id).sort(bySortThenId),
    }));
}

const visible = (c: SpendingCategory, showArchived: boolean) => showArchived || !c.Archived;

/** The sibling list (all of them, archived included) that holds `id`. */
function siblingsOf(trees: TreeNode[], id: number): SpendingCategory[] | null {
  const tops = trees.map((n) => n.category);
  if (tops.some((c) => c.Id === id)) return tops;
  for (const node of trees) if (node.children.some((c) => c.Id === id)) return node.children;
  return null;
}

/** The visible sibling `id` would swap with, or null when it cannot move that way. */
export function swapPartner(
  all: readonly SpendingCategory[],
  id: number,
  direction: -1 | 1,
  showArchived: boolean,
): number | null {
  const kind = all.find((c) => c.Id === id)?.Kind;
  if (kind === undefined) return null;
  const siblings = siblingsOf(categoryTree(all, kind, true), id);
  if (!siblings) return null;
  for (
    let i = siblings.findIndex((c) => c.Id === id) + direction;
    i >= 0 && i < siblings.length;
    i += direction
  )
    if (visible(siblings[i], showArchived)) return siblings[i].Id;
  return null;
}

/** Every id in the new order (expense tree first, then income), or null when it cannot move. */
export function moveCategory(
  all: readonly SpendingCategory[],
  id: number,
  direction: -1 | 1,
  showArchived: boolean,
): number[] | null {
  const partner = swapPartner(all, id, direction, showArchived);
  if (partner === null) return null;
  const order: number[] = [];
  for (const kind of [CategoryKind.Expense, CategoryKind.Income]) {
    const trees = categoryTree(all, kind, true);
    const swap = (list: SpendingCategory[]) => {
      const a = list.findIndex((c) => c.Id === id);
      const b = list.findIndex((c) => c.Id === partner);
      if (a >= 0 && b >= 0) [list[a], list[b]] = [list[b], list[a]];
    };
    const tops = trees.map((n) => n.category);
    swap(tops);
    for (const node of trees) swap(node.children);
    for (const top of tops) {
      order.push(top.Id);
      for (const child of trees.find((n) => n.category.Id === top.Id)!.children) order.push(child.Id);
    }
  }
  // Categories outside both trees (none in a sound vault) keep their place at the end.
  for (const c of all) if (!order.includes(c.Id)) order.push(c.Id);
  return order;
}

/** Favourites first, then by asset type, then by name. */
export function sortMetasymbols<T extends { Id: number; Typ?: unknown; Name?: unknown }>(
  rows: readonly T[],
  favorites: ReadonlySet<number>,
): T[] {
  return [...rows].sort(
    (a, b) =>
      Number(favorites.has(b.Id)) - Number(favorites.has(a.Id)) ||
      Number(a.Typ ?? 0) - Number(b.Typ ?? 0) ||
      String(a.Name ?? '').localeCompare(String(b.Name ?? '')),
  );
}

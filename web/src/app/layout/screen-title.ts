/** The part of a route snapshot the header title reads. */
export interface TitledRoute {
  data?: Readonly<Record<string, unknown>>;
  firstChild?: TitledRoute | null;
}

/** The title key of the screen shown: the deepest route on the chain that names one. */
export function screenTitle(root: TitledRoute | null | undefined): string {
  let title = '';
  for (let route = root; route; route = route.firstChild ?? null) {
    const own = route.data?.['title'];
    if (typeof own === 'string' && own !== '') title = own;
  }
  return title;
}

import { Route } from '@angular/router';
import { featureGuard } from './guards';

/** A screen route still served by the placeholder page; its chunk is loaded on first visit. */
export function screenRoute(
  path: string,
  title: string,
  featureId?: number,
  extra: Partial<Route> = {},
): Route {
  return {
    path,
    loadComponent: () => import('../pages/coming-soon.component').then((m) => m.ComingSoonComponent),
    canActivate: featureId === undefined ? [] : [featureGuard],
    data: { title, ...(featureId === undefined ? {} : { featureId }) },
    ...extra,
  };
}

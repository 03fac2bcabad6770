import { inject } from '@angular/core';
import { CanActivateFn, Router } from '@angular/router';
import { map } from 'rxjs';
import { AuthenticationService } from './authentication.service';
import { FeatureService } from './feature.service';
import { admit } from './session-gate';

/** Passes with a valid session; otherwise tries the bootstrap sign-in, then routes to sign in. */
export const authGuard: CanActivateFn = async (_route, state) => {
  const auth = inject(AuthenticationService);
  const router = inject(Router);
  const gate = {
    isAuthenticated: () => auth.isAuthenticated(),
    hasRecord: () => auth.currentUserValue !== null,
    logout: () => auth.logout(),
    tryBootstrap: () => auth.tryBootstrap(),
    signInRoute: (url: string) => auth.signInRoute(url),
  };
  const verdict = await admit(gate, state.url, (message) => console.info(message));
  return verdict === true ? true : router.parseUrl(verdict);
};

/** Sends the user to the wallets page when the route's screen is not offered. */
export const featureGuard: CanActivateFn = (route, state) => {
  const id = route.data?.['featureId'] as number | undefined;
  if (id === undefined) return true;
  const router = inject(Router);
  return inject(FeatureService)
    .isScreenEnabledOnceLoaded$(id)
    .pipe(
      map((enabled) => {
        if (enabled) return true;
        console.warn(`[FeatureGuard] Screen not offered: ${state.url} (screen ${id})`);
        return router.parseUrl('/config/wallets');
      }),
    );
};

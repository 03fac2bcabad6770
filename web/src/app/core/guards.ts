import { inject } from '@angular/core';
import { CanActivateFn, Router } from '@angular/router';
import { map } from 'rxjs';
import { AuthenticationService } from './authentication.service';
import { FeatureService } from './feature.service';

/** Passes with a valid session; otherwise tries the bootstrap sign-in, then routes to sign in. */
export const authGuard: CanActivateFn = async (_route, state) => {
  const auth = inject(AuthenticationService);
  const router = inject(Router);
  if (auth.isAuthenticated()) return true;
  if (auth.currentUserValue) {
    console.info('AuthGuard: token expired, logging out');
    auth.logout();
  }
  if (await auth.tryBootstrap()) {
    console.info('AuthGuard: bootstrap auto-login succeeded (empty DB)');
    return true;
  }
  return router.parseUrl(auth.signInRoute(state.url));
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

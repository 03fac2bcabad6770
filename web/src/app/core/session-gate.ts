/** What the route guard needs from the session. */
export interface SessionGate {
  isAuthenticated(): boolean;
  hasRecord(): boolean;
  logout(): void;
  tryBootstrap(): Promise<boolean>;
  signInRoute(returnUrl: string): string;
}

/** True to pass; otherwise the address to send the user to. A stale record is dropped first. */
export async function admit(
  gate: SessionGate,
  url: string,
  log: (message: string) => void,
): Promise<true | string> {
  if (gate.isAuthenticated()) return true;
  if (gate.hasRecord()) {
    log('AuthGuard: token expired, logging out');
    gate.logout();
  }
  if (await gate.tryBootstrap()) {
    log('AuthGuard: bootstrap auto-login succeeded (empty DB)');
    return true;
  }
  return gate.signInRoute(url);
}

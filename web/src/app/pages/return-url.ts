export const DEFAULT_RETURN_URL = '/config/wallets';

/** A return address the sign-in page may follow: an app-local path that is not the sign-in page itself. */
export function safeReturnUrl(value: string | null | undefined): string {
  if (!value || !value.startsWith('/')) return DEFAULT_RETURN_URL;
  if (value.startsWith('//') || value.startsWith('/\\') || value.startsWith('/login'))
    return DEFAULT_RETURN_URL;
  return value;
}

/** "development" for build "default", "production" for "prod", else the build name. */
export function buildEnvironmentLabel(name: string): string {
  if (name === 'default') return 'development';
  if (name === 'prod') return 'production';
  return name;
}

import { BuildConfig } from '../../environments/build-config';

/** The runtime configuration: the build defaults, overridden by the engine's document. */
export interface AppConfig extends BuildConfig {
  enableLocalCrypto: boolean;
  cryptoDataSources: string[];
}

export function configFromBuild(build: BuildConfig): AppConfig {
  return {
    ...build,
    enabledFeatures: [...build.enabledFeatures],
    enableLocalCrypto: false,
    cryptoDataSources: ['Hyperliquid'],
  };
}

/** Where the page was loaded from, as far as choosing the configuration goes. */
export interface PageContext {
  protocol: string;
  documentBase: string;
  hostBridgePresent: boolean;
}

/** The addresses tried for the runtime configuration, in order. */
export function configCandidates(config: AppConfig, page: PageContext): string[] {
  const candidates = [config.baseURL.replace(/\/+$/, '') + '/api/config'];
  const plainWeb = config.production && /^https?:$/.test(page.protocol) && !page.hostBridgePresent;
  if (plainWeb) {
    const own = new URL('api/config', page.documentBase).href;
    if (own !== candidates[0]) candidates.unshift(own);
  }
  return candidates;
}

// The engine's document keys, with their mixed casing, and the field each one sets.
const TEXT_KEYS: ReadonlyArray<[string, keyof AppConfig]> = [
  ['baseurl', 'baseURL'],
  ['wsurl', 'wsURL'],
  ['analyticsUrl', 'analyticsUrl'],
  ['dateformat', 'dateFormat'],
  ['shortdateformat', 'shortDateFormat'],
  ['name', 'name'],
  ['cloudUrl', 'cloudUrl'],
  ['cryptoApiKey', 'cryptoApiKey'],
];

/** Applies the engine's document: absent, null or empty keys keep the current value. */
export function applyConfigDocument(current: AppConfig, doc: Record<string, unknown>): AppConfig {
  const next: AppConfig = { ...current };
  for (const [key, field] of TEXT_KEYS) {
    const value = doc[key];
    if (value !== undefined && value !== null && value !== '') {
      (next as unknown as Record<string, unknown>)[field] = String(value);
    }
  }
  next.enableLocalCrypto = doc['enableLocalCrypto'] === true || doc['enableLocalCrypto'] === 'true';
  const sources = doc['cryptoDataSources'];
  if (Array.isArray(sources) && sources.length > 0) next.cryptoDataSources = sources.map(String);
  return next;
}

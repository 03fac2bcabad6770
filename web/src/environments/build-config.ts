/** The build-time defaults of the runtime configuration. */
export interface BuildConfig {
  production: boolean;
  baseURL: string;
  wsURL: string;
  analyticsUrl: string;
  dateFormat: string;
  shortDateFormat: string;
  name: string;
  cryptoApiKey: string;
  cloudUrl: string;
  enabledFeatures: number[];
}

const allScreens = Array.from({ length: 28 }, (_, i) => 100 + i);

/** The desktop build: the host embeds it and the engine listens on the loopback address. */
export const desktopBuild: BuildConfig = {
  production: true,
  baseURL: 'http://127.0.0.1:2020',
  wsURL: 'ws://127.0.0.1:2021',
  analyticsUrl: 'http://127.0.0.1:8100',
  dateFormat: "yyyy-MM-dd'T'HH:mm:ss'Z'",
  shortDateFormat: 'yyyy-MM-dd',
  name: 'desktop',
  cryptoApiKey: '',
  cloudUrl: '',
  enabledFeatures: allScreens,
};

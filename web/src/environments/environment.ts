import { desktopBuild } from './build-config';

// One bundle serves the host and the engine's web mode; the engine's /api/config settles the rest.
export const environment = desktopBuild;

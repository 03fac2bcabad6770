import { BuildVersion } from '../vault/vault-api.service';

/** What the sidebar footer shows about the engine build and the vault schema. */
export interface VersionInfo {
  appVersion: string;
  schemaVersion: number | null;
  pending: number;
}

/** The engine's build version with the build name ("1.2.3.desktop"); null hides the line. */
export function versionInfo(reply: BuildVersion | null | undefined, buildName: string): VersionInfo | null {
  const version = reply?.version?.trim();
  if (!version) return null;
  return {
    appVersion: buildName ? `${version}.${buildName}` : version,
    schemaVersion: typeof reply?.schemaVersion === 'number' ? reply.schemaVersion : null,
    pending: Array.isArray(reply?.pendingMigrations) ? reply.pendingMigrations.length : 0,
  };
}

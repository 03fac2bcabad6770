import { BuildVersion } from '../vault/vault-api.service';

/** What the sidebar footer shows about the engine build and the vault schema. */
export interface VersionInfo {
  /** The engine's build version ("1.0.127"). */
  appVersion: string;
  /** The build name ("desktop"), or empty. */
  build: string;
  schemaVersion: number | null;
  pending: number;
}

/** The engine's build version and the build name; null hides the line. */
export function versionInfo(reply: BuildVersion | null | undefined, buildName: string): VersionInfo | null {
  const version = reply?.version?.trim();
  if (!version) return null;
  return {
    appVersion: version,
    build: buildName,
    schemaVersion: typeof reply?.schemaVersion === 'number' ? reply.schemaVersion : null,
    pending: Array.isArray(reply?.pendingMigrations) ? reply.pendingMigrations.length : 0,
  };
}

/** The footer line: "1.0.127 · desktop · schema 2", with the translated word for "schema". */
export function versionLine(info: VersionInfo, schemaWord: string): string {
  const parts = [info.appVersion];
  if (info.build) parts.push(info.build);
  // A narrow footer wraps between the parts, never inside "schema 2".
  if (info.schemaVersion !== null) parts.push(`${schemaWord}\u00a0${info.schemaVersion}`);
  return parts.join(' · ');
}

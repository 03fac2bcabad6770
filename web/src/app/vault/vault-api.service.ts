import { Injectable } from '@angular/core';
import { Observable } from 'rxjs';
import { ApiServiceBase } from '../core/api-service-base';
import { SessionRecord } from '../core/session';

/** GET /api/vault/BuildVersion */
export interface BuildVersion {
  version: string;
  schemaVersion?: number;
  pendingMigrations?: unknown[];
  versionSource?: string;
}

/** GET /api/vault/Capabilities */
export interface VaultCapabilities {
  plaintextExtension: string;
  securedExtension: string;
}

/** GET /api/vault/RecentVault: empty texts when no vault was opened on this machine. */
export interface RecentVault {
  path: string;
  name: string;
  /** The demo vault, which reopens through its own call. */
  demo?: boolean;
}

/** POST /api/vault/CreateVault */
export interface CreateVaultRequest {
  path: string;
  secured: boolean;
  email: string | null;
  cred: string | null;
}

/** POST /api/vault/SwitchVault */
export interface SwitchVaultReply {
  migrated?: boolean;
  fromSchema?: number;
  schema?: number;
  backup?: string;
}

/** GET /api/vault/Status: the open vault and whether anyone can sign in to it yet. */
export interface VaultState {
  open: boolean;
  name: string;
  secured: boolean;
  hasAccounts: boolean;
  /** Generated demonstration records, not the user's books. */
  demo?: boolean;
}

/** POST /api/vault/Demo: the demo vault opened, with a session for its owner. */
export interface DemoVaultReply extends SessionRecord {
  path: string;
  name: string;
  demo: boolean;
  /** Made by this call rather than reopened. */
  generated: boolean;
}

/** One vault file of the engine's vault folder. */
export interface FolderVault {
  name: string;
  secured: boolean;
  size: number;
  modified: number;
}

/** GET /api/vault/Folder: the folder a browser creates and opens vaults in, by file name. */
export interface VaultFolder {
  folder: string;
  vaults: FolderVault[];
}

/** POST /api/vault/Folder/Create: a new vault named inside the vault folder. */
export interface FolderCreateRequest {
  name: string;
  secured: boolean;
  email: string | null;
  cred: string | null;
}

/** The engine's vault endpoints. */
@Injectable({ providedIn: 'root' })
export class VaultApiService extends ApiServiceBase {
  buildVersion(): Observable<BuildVersion> {
    return this.getJson<BuildVersion>('/api/vault/BuildVersion');
  }
  capabilities(): Observable<VaultCapabilities> {
    return this.getJson<VaultCapabilities>('/api/vault/Capabilities');
  }
  recentVault(): Observable<RecentVault> {
    return this.getJson<RecentVault>('/api/vault/RecentVault');
  }
  createVault(request: CreateVaultRequest): Observable<unknown> {
    return this.postJson<unknown>('/api/vault/CreateVault', request);
  }
  switchVault(path: string, pwd: string | null): Observable<SwitchVaultReply> {
    return this.postJson<SwitchVaultReply>('/api/vault/SwitchVault', { path, pwd });
  }
  state(): Observable<VaultState> {
    return this.getJson<VaultState>('/api/vault/Status');
  }
  folder(): Observable<VaultFolder> {
    return this.getJson<VaultFolder>('/api/vault/Folder');
  }
  createInFolder(request: FolderCreateRequest): Observable<unknown> {
    return this.postJson<unknown>('/api/vault/Folder/Create', request);
  }
  openInFolder(name: string, pwd: string | null): Observable<SwitchVaultReply> {
    return this.postJson<SwitchVaultReply>('/api/vault/Folder/Open', { name, pwd });
  }
  /** Makes the demo vault in the vault folder, or reopens it, and signs in to it. */
  openDemo(): Observable<DemoVaultReply> {
    return this.postJson<DemoVaultReply>('/api/vault/Demo', {});
  }
  /** The first account of a vault that has none. */
  register(email: string, password: string): Observable<unknown> {
    return this.postJson<unknown>('/api/vault/Register', { email, password });
  }
}

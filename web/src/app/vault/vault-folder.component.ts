import { ChangeDetectionStrategy, Component, input } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { RouterLink } from '@angular/router';
import { IconComponent } from '../core/icon.component';
import { TPipe } from '../core/i18n/pipes';
import { DemoOptionComponent } from './demo-option.component';
import { VaultSelector } from './vault-selector';

/**
 * The vault selector in a plain browser: no native file dialogs, so the vaults of the engine's
 * vault folder are listed, and a new one is named there.
 */
@Component({
  selector: 'app-vault-folder',
  imports: [FormsModule, RouterLink, IconComponent, TPipe, DemoOptionComponent],
  changeDetection: ChangeDetectionStrategy.OnPush,
  styleUrl: './vault.component.css',
  template: `
    @let v = vault();
    <p class="muted browser-note" data-test="browser-note">
      {{ 'In a browser, vaults live in the server’s vault folder.' | t }}
      @if (v.folder(); as f) {
        <bdi class="folder-path" [title]="f.folder">{{ f.folder }}</bdi>
      }
    </p>
    <section class="option">
      <h3>{{ 'Vaults in this folder' | t }}</h3>
      @if (v.folder(); as f) {
        @if (f.vaults.length === 0) {
          <p>{{ 'There is no vault in this folder yet.' | t }}</p>
        } @else {
          <ul class="folder-list" data-test="folder-list">
            @for (entry of f.vaults; track entry.name) {
              <li>
                <app-icon [name]="entry.secured ? 'cilLockLocked' : 'cilDescription'" />
                <bdi class="folder-name">{{ entry.name }}</bdi>
                <button
                  type="button"
                  class="p-button p-button-secondary"
                  [attr.data-test]="'open-' + entry.name"
                  [disabled]="v.actionsDisabled()"
                  (click)="v.openFromFolder(entry.name, entry.secured)"
                >
                  {{ 'Open' | t }}
                </button>
              </li>
            }
          </ul>
        }
      } @else if (v.infoLoaded()) {
        <p>{{ 'The vault folder could not be read.' | t }}</p>
      }
    </section>
    <section class="option">
      <h3>{{ 'New vault in this folder' | t }}</h3>
      <label for="new-vault-name">{{ 'File name' | t }}</label>
      <input
        id="new-vault-name"
        class="p-inputtext"
        data-test="new-vault-name"
        autocomplete="off"
        [placeholder]="'brevant'"
        [attr.aria-invalid]="v.newNameProblem() !== null"
        [ngModel]="v.newName()"
        (ngModelChange)="v.newName.set($event); v.newNameProblem.set(null)"
      />
      @if (v.newNameProblem(); as problem) {
        <small class="field-error" role="alert" data-test="new-vault-problem">{{ problem }}</small>
      }
      <div class="folder-actions">
        <button
          type="button"
          class="p-button"
          data-test="create-plain"
          [disabled]="v.actionsDisabled()"
          (click)="v.createInFolder(false)"
        >
          {{ 'Create SQLite vault' | t }}
        </button>
        <button
          type="button"
          class="p-button"
          data-test="create-secured"
          [disabled]="v.actionsDisabled()"
          (click)="v.createInFolder(true)"
        >
          {{ 'Create secured vault' | t }}
        </button>
      </div>
    </section>
    <app-demo-option [vault]="v" />
    <p class="back-row">
      <a routerLink="/login" data-test="back-to-sign-in">{{ 'Back to sign-in' | t }}</a>
    </p>
  `,
})
export class VaultFolderComponent {
  /** The selector whose state this shows. */
  readonly vault = input.required<VaultSelector>();
}

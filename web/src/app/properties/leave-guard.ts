import { inject } from '@angular/core';
import { CanDeactivateFn } from '@angular/router';
import { I18nService } from '../core/i18n/i18n.service';

/** A screen that may hold edits not saved yet. */
export interface HasUnsavedChanges {
  hasUnsavedChanges(): boolean;
}

/** Asks before leaving a screen with unsaved edits. */
export const leaveGuard: CanDeactivateFn<HasUnsavedChanges> = (screen) =>
  !screen?.hasUnsavedChanges() ||
  window.confirm(inject(I18nService).t('You have unsaved changes. Leave this page and discard them?'));

import { Injectable, inject } from '@angular/core';
import { MessageService } from 'primeng/api';
import { errorMessage } from './api-error';

export type NoticeType = 'info' | 'success' | 'warning' | 'error';

export const NOTICE_LIFE_MS: Readonly<Record<NoticeType, number>> = {
  info: 3000,
  success: 3000,
  warning: 4000,
  error: 5000,
};

const SEVERITY: Readonly<Record<NoticeType, string>> = {
  info: 'info',
  success: 'success',
  warning: 'warn',
  error: 'error',
};

/** Toasts, top right. */
@Injectable({ providedIn: 'root' })
export class NotifyService {
  private readonly messages = inject(MessageService);

  showToast(message: string, type: NoticeType = 'info', lifeMs?: number): void {
    this.messages.add({ severity: SEVERITY[type], detail: message, life: lifeMs ?? NOTICE_LIFE_MS[type] });
  }

  /** Shows any error with its derived message, after "prefix: " when given. */
  showError(error: unknown, prefix?: string, lifeMs?: number): void {
    const message = prefix ? `${prefix}: ${errorMessage(error)}` : errorMessage(error);
    console.error(message);
    this.showToast(message, 'error', lifeMs);
  }
}

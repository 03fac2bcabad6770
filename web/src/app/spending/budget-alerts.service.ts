import { Injectable, inject } from '@angular/core';
import { HubClient, SocketEnvelope } from '../core/hub-connection';
import { HubSocketService } from '../core/hub-socket.service';
import { I18nService } from '../core/i18n/i18n.service';
import { NotifyService } from '../core/notify.service';
import { alertText, parseAlertMessage, unseenAlerts } from './spending-logic';
import { BudgetAlert } from './spending-types';

export const BUDGET_ALERT_TYPE = 16;
export const BUDGET_ALERT_LIFE_MS = 6000;

/** Budget alerts from the hub and from booking answers, each shown once per page lifetime. */
@Injectable({ providedIn: 'root' })
export class BudgetAlertService implements HubClient {
  private readonly hub = inject(HubSocketService);
  private readonly notify = inject(NotifyService);
  private readonly i18n = inject(I18nService);
  private readonly shown = new Set<string>();
  private connected = false;

  /** Keeps the service registered with the hub. */
  connect(): void {
    if (this.connected) return;
    this.connected = true;
    this.hub.doConnect(this);
  }

  show(alerts: readonly BudgetAlert[] | null | undefined): void {
    for (const alert of unseenAlerts(this.shown, alerts ?? [])) {
      this.notify.showToast(
        alertText(alert, (k, p) => this.i18n.t(k, p)),
        'warning',
        BUDGET_ALERT_LIFE_MS,
      );
    }
  }

  onMessage(envelope: SocketEnvelope): void {
    if (envelope.Type !== BUDGET_ALERT_TYPE) return;
    const alerts = parseAlertMessage(envelope.Message);
    if (!alerts) {
      console.warn('[SpendingAlerts] Unparseable SpendingAlert message');
      return;
    }
    this.show(alerts);
  }
  onOpen(): void {}
  onClose(): void {}
  onError(): void {}
}

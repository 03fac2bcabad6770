import { ChangeDetectionStrategy, Component, inject, signal } from '@angular/core';
import { Observable, firstValueFrom } from 'rxjs';
import { errorMessage } from '../core/api-error';
import { TPipe } from '../core/i18n/pipes';
import { tk } from '../core/i18n/translate';
import { CryptoService } from '../crypto/crypto-api';
import { DealsService } from '../trading/deals-api';
import { HealthAnswer, ServiceState, serviceFailure, serviceState } from './service-status';

interface Service {
  key: string;
  label: string;
  check: () => Observable<unknown>;
}

/** The status row of the services the bots rely on: the analytics companion, MetaTrader, crypto. */
@Component({
  selector: 'app-service-status',
  imports: [TPipe],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <div class="status-row" data-test="service-status">
      @for (s of services; track s.key) {
        @let st = states()[s.key] ?? unknown;
        <span class="service" [attr.data-service]="s.key" [attr.data-state]="st.state" [title]="st.tooltip">
          <span class="dot" [class]="'dot ' + st.state"></span>
          {{ s.label | t }}: {{ stateText[st.state] | t }}
        </span>
      }
    </div>
  `,
  styles: `
    .status-row {
      display: flex;
      flex-wrap: wrap;
      gap: 1rem;
      font-size: 0.85rem;
      margin: 0.5rem 0;
      color: var(--p-text-muted-color, #777);
    }
    .service {
      display: inline-flex;
      align-items: center;
      gap: 0.35rem;
    }
    .dot {
      width: 0.6rem;
      height: 0.6rem;
      border-radius: 50%;
      background: #adb5bd;
    }
    .dot.online {
      background: rgb(25, 135, 84);
    }
    .dot.offline {
      background: rgb(220, 53, 69);
    }
  `,
})
export class ServiceStatusComponent {
  private readonly crypto = inject(CryptoService);
  private readonly deals = inject(DealsService);

  protected readonly stateText = { online: tk('online'), unknown: tk('unknown'), offline: tk('offline') };
  protected readonly unknown: ServiceState = { state: 'unknown', tooltip: '' };
  protected readonly services: readonly Service[] = [
    { key: 'companion', label: tk('Brevantpy'), check: () => this.crypto.getAllCrypto('/api/crypto/Health') },
    { key: 'metatrader', label: tk('MetaTrader Service'), check: () => this.deals.health() },
    { key: 'crypto', label: tk('Crypto Service'), check: () => this.crypto.exchangeHealth$ },
  ];
  protected readonly states = signal<Partial<Record<string, ServiceState>>>({});

  constructor() {
    for (const s of this.services) void this.check(s);
  }

  private async check(service: Service): Promise<void> {
    let state: ServiceState;
    try {
      state = serviceState((await firstValueFrom(service.check())) as HealthAnswer);
    } catch (error) {
      state = serviceFailure(errorMessage(error));
    }
    this.states.update((all) => ({ ...all, [service.key]: state }));
  }
}

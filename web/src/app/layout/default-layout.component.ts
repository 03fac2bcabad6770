import {
  ChangeDetectionStrategy,
  Component,
  computed,
  DestroyRef,
  effect,
  inject,
  signal,
  untracked,
} from '@angular/core';
import { toSignal } from '@angular/core/rxjs-interop';
import { NavigationEnd, Router, RouterLink, RouterLinkActive, RouterOutlet } from '@angular/router';
import { ScreenId } from '../core/features';
import { catchError, filter, map, of, tap } from 'rxjs';
import { AppConfigService } from '../core/app-config.service';
import { DesktopUpdateService } from '../core/desktop/desktop-update.service';
import { FeatureService } from '../core/feature.service';
import { IconComponent } from '../core/icon.component';
import { I18nService } from '../core/i18n/i18n.service';
import { TPipe } from '../core/i18n/pipes';
import { NotifyService } from '../core/notify.service';
import { GridDensityService, ThemeService } from '../core/theme.service';
import { SpendingApiService } from '../spending/spending-api';
import { QuickAddComponent } from '../spending/quick-add.component';
import { UpdateButtonComponent } from '../updates/update-button.component';
import { UpdateNoticeComponent } from '../updates/update-notice.component';
import { BuildVersion, VaultApiService } from '../vault/vault-api.service';
import { LanguagePickerComponent } from './language-picker.component';
import { filterMenu, groupsForUrl, NAV_ITEMS } from './menu';
import { screenTitle } from './screen-title';
import { VersionInfo, versionInfo, versionLine } from './version-line';

export const MOBILE_BREAKPOINT_PX = 992;

/** The main layout: sidebar menu, header with the global switches, content. */
@Component({
  selector: 'app-default-layout',
  imports: [
    RouterOutlet,
    RouterLink,
    RouterLinkActive,
    IconComponent,
    LanguagePickerComponent,
    TPipe,
    UpdateButtonComponent,
    UpdateNoticeComponent,
    QuickAddComponent,
  ],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './default-layout.component.html',
  styles: `
    .demo-mark {
      margin-inline-start: 0.75rem;
      padding: 0.1rem 0.55rem;
      border-radius: 999px;
      border: 1px solid var(--cui-warning, #f9b115);
      color: var(--cui-warning-text-emphasis, #8a5a00);
      background: var(--cui-warning-bg-subtle, #fef0cd);
      font-size: 0.75rem;
      font-weight: 600;
      letter-spacing: 0.04em;
      text-transform: uppercase;
      cursor: help;
    }
  `,
})
export class DefaultLayoutComponent {
  private readonly router = inject(Router);
  private readonly features = inject(FeatureService);
  private readonly config = inject(AppConfigService);
  private readonly updates = inject(DesktopUpdateService);
  private readonly notify = inject(NotifyService);
  private readonly i18n = inject(I18nService);
  protected readonly themeService = inject(ThemeService);
  protected readonly gridDensity = inject(GridDensityService);
  protected readonly isDesktopBuild = this.config.isDesktopBuild;
  protected readonly spending = inject(SpendingApiService);

  private readonly mobileQuery = window.matchMedia(`(max-width: ${MOBILE_BREAKPOINT_PX - 0.02}px)`);
  protected readonly mobile = signal(this.mobileQuery.matches);
  protected readonly narrow = signal(true);
  protected readonly sidebarVisible = signal(!this.mobileQuery.matches);
  private readonly openGroups = signal<ReadonlySet<string>>(new Set());
  protected readonly userMenuOpen = signal(false);

  private readonly screenSet = toSignal(this.features.getScreenFeatures$());
  private readonly url = toSignal(
    this.router.events.pipe(
      filter((e): e is NavigationEnd => e instanceof NavigationEnd),
      map((e) => e.urlAfterRedirects),
    ),
    { initialValue: this.router.url },
  );

  /** The title key of the screen shown, following every navigation. */
  protected readonly title = computed(() => {
    this.url();
    return screenTitle(this.router.routerState.snapshot.root);
  });

  /** The menu as the screen set allows it. */
  protected readonly menu = computed(() => {
    this.screenSet();
    return filterMenu(
      NAV_ITEMS,
      (id) => this.features.isScreenEnabled(id),
      (id) => this.features.isScreenInBuild(id),
    );
  });
  protected readonly activeGroups = computed(() => new Set(groupsForUrl(this.menu(), this.url())));
  protected readonly quickAddOffered = computed(() => {
    this.screenSet();
    return this.features.isScreenEnabled(ScreenId.Transactions);
  });

  /** The open vault is the demo: the header says so, so nobody takes it for their own books. */
  protected readonly demo = toSignal(
    inject(VaultApiService)
      .state()
      .pipe(
        map((state) => state?.demo === true),
        catchError(() => of(false)),
      ),
    { initialValue: false },
  );

  protected readonly version = toSignal(
    inject(VaultApiService)
      .buildVersion()
      .pipe(
        tap((reply) => void this.warnOfVersionSkew(reply)),
        map((reply) => versionInfo(reply, this.config.config().name)),
        catchError(() => of(null)),
      ),
    { initialValue: null },
  );

  constructor() {
    void this.updates.init();
    const onChange = (e: MediaQueryListEvent) => {
      this.mobile.set(e.matches);
      this.sidebarVisible.set(!e.matches);
    };
    this.mobileQuery.addEventListener('change', onChange);
    inject(DestroyRef).onDestroy(() => this.mobileQuery.removeEventListener('change', onChange));
    // The group holding the current address opens after filtering and after each navigation.
    effect(() => {
      const active = this.activeGroups();
      untracked(() => this.openGroups.update((open) => new Set([...open, ...active])));
    });
  }

  private async warnOfVersionSkew(reply: BuildVersion | null | undefined): Promise<void> {
    const shell = await this.updates.shellVersionMismatch(reply?.version, reply?.versionSource);
    if (!shell || !reply) return;
    const params = { shell, backend: reply.version.trim() };
    this.notify.showToast(
      this.i18n.t(
        'Version mismatch: the app is {shell} but the backend is {backend}. The update did not fully apply — quit Brevant completely and reinstall.',
        params,
      ),
      'error',
      15000,
    );
  }

  protected versionText(info: VersionInfo): string {
    return versionLine(info, this.i18n.t('schema'));
  }

  protected isGroupOpen(label: string): boolean {
    return this.openGroups().has(label);
  }

  protected toggleGroup(label: string): void {
    const next = new Set(this.openGroups());
    if (!next.delete(label)) next.add(label);
    this.openGroups.set(next);
  }

  protected toggleNarrow(): void {
    this.narrow.update((n) => !n);
  }

  protected toggleSidebar(): void {
    this.sidebarVisible.update((v) => !v);
  }

  protected linkClicked(): void {
    if (this.mobile()) this.sidebarVisible.set(false);
    this.userMenuOpen.set(false);
  }
}

import { provideHttpClient, withInterceptors } from '@angular/common/http';
import {
  ApplicationConfig,
  inject,
  provideAppInitializer,
  provideZonelessChangeDetection,
} from '@angular/core';
import { provideRouter, withHashLocation } from '@angular/router';
import Aura from '@primeuix/themes/aura';
import { MessageService } from 'primeng/api';
import { providePrimeNG } from 'primeng/config';
import { APP_ROUTES } from './app.routes';
import { AppConfigService } from './core/app-config.service';
import { I18nService } from './core/i18n/i18n.service';
import { registerIcons } from './core/icons';
import { authHeaderInterceptor, httpErrorInterceptor } from './core/interceptors';

export const appConfig: ApplicationConfig = {
  providers: [
    provideZonelessChangeDetection(),
    provideRouter(APP_ROUTES, withHashLocation()),
    provideHttpClient(withInterceptors([authHeaderInterceptor, httpErrorInterceptor])),
    providePrimeNG({
      theme: { preset: Aura, options: { darkModeSelector: '[data-coreui-theme="dark"]', cssLayer: false } },
    }),
    MessageService,
    // Translations, runtime configuration and icons are ready before the first route resolves.
    provideAppInitializer(() => inject(I18nService).load()),
    provideAppInitializer(() => inject(AppConfigService).load()),
    provideAppInitializer(() => registerIcons()),
  ],
};

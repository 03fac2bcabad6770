import { provideHttpClient, withInterceptors } from '@angular/common/http';
import {
  ApplicationConfig,
  inject,
  provideAppInitializer,
  provideZonelessChangeDetection,
} from '@angular/core';
import { provideRouter, withHashLocation } from '@angular/router';
import { definePreset } from '@primeuix/themes';
import Aura from '@primeuix/themes/aura';
import { MessageService } from 'primeng/api';
import { providePrimeNG } from 'primeng/config';
import { APP_ROUTES } from './app.routes';
import { AppConfigService } from './core/app-config.service';
import { I18nService } from './core/i18n/i18n.service';
import { registerIcons } from './core/icons';
import { authHeaderInterceptor, httpErrorInterceptor } from './core/interceptors';

const shades = [50, 100, 200, 300, 400, 500, 600, 700, 800, 900, 950];

// The kit's primary colour is the shell's blue (the --app-primary of the theme sheets), so a kit
// component shows the same colour as the shell's own buttons.
const BrevantPreset = definePreset(Aura, {
  semantic: {
    primary: Object.fromEntries(shades.map((n) => [n, `{blue.${n}}`])),
    colorScheme: {
      light: { primary: { color: '{blue.600}', hoverColor: '{blue.700}', activeColor: '{blue.800}' } },
      dark: {
        primary: {
          color: '{blue.500}',
          contrastColor: '#ffffff',
          hoverColor: '{blue.600}',
          activeColor: '{blue.700}',
        },
      },
    },
  },
});

export const appConfig: ApplicationConfig = {
  providers: [
    provideZonelessChangeDetection(),
    provideRouter(APP_ROUTES, withHashLocation()),
    provideHttpClient(withInterceptors([authHeaderInterceptor, httpErrorInterceptor])),
    providePrimeNG({
      theme: {
        preset: BrevantPreset,
        options: { darkModeSelector: '[data-coreui-theme="dark"]', cssLayer: false },
      },
    }),
    MessageService,
    // Translations, runtime configuration and icons are ready before the first route resolves.
    provideAppInitializer(() => inject(I18nService).load()),
    provideAppInitializer(() => inject(AppConfigService).load()),
    provideAppInitializer(() => registerIcons()),
  ],
};

import { Injectable, inject, signal } from '@angular/core';
import { PrimeNG } from 'primeng/config';
import { DEFAULT_LOCALE, LOCALE_STORAGE_KEY, LOCALES, LocaleInfo, matchLocale } from './locales';
import { isolatedParams } from './engine-messages';
import { MessageTable, Params, translate, translatePlural } from './translate';

async function fetchJson(path: string): Promise<Record<string, unknown> | null> {
  try {
    const response = await fetch(new URL(path, document.baseURI).href);
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    return (await response.json()) as Record<string, unknown>;
  } catch (error) {
    console.warn(`Failed to load ${path}:`, error);
    return null;
  }
}

/** Translations: the English text is the key; a language change reloads the page. */
@Injectable({ providedIn: 'root' })
export class I18nService {
  private readonly primeng = inject(PrimeNG);
  private readonly info = signal<LocaleInfo>(DEFAULT_LOCALE);
  private table: MessageTable = {};

  readonly locales = LOCALES;
  /** The current language's row. */
  readonly localeInfo = this.info.asReadonly();

  get locale(): string {
    return this.info().code;
  }

  /** The start-up step. */
  async load(): Promise<void> {
    const info = matchLocale([localStorage.getItem(LOCALE_STORAGE_KEY), navigator.language, 'en']);
    this.info.set(info);
    document.documentElement.lang = info.code;
    document.documentElement.dir = info.dir;
    if (info.code === 'en') return;
    const [messages, kit] = await Promise.all([
      fetchJson(`assets/i18n/${info.code}.json`),
      fetchJson(`assets/i18n/primeng/${info.kit}.json`),
    ]);
    this.table = (messages ?? {}) as MessageTable;
    const kitTexts = kit?.[info.kit];
    if (kitTexts && typeof kitTexts === 'object') this.primeng.setTranslation(kitTexts);
  }

  // In a right-to-left language every text parameter (a path, a version, a name) is isolated,
  // so its own direction and the sentence's punctuation stay where they belong.
  private fill(params?: Params | null): Params | null | undefined {
    return this.info().dir === 'rtl' ? isolatedParams(params) : params;
  }

  t(key: string | null | undefined, params?: Params | null): string {
    return translate(this.table, key, this.fill(params));
  }

  tn(count: number, one: string, other: string, params?: Params | null): string {
    return translatePlural(this.table, this.locale, count, one, other, this.fill(params));
  }

  setLocale(code: string): void {
    if (code === this.locale || !LOCALES.some((l) => l.code === code)) return;
    localStorage.setItem(LOCALE_STORAGE_KEY, code);
    location.reload();
  }
}

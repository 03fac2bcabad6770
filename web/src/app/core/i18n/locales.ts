/** One language of the language menu. `kit` names the component kit's message file. */
export interface LocaleInfo {
  code: string;
  name: string;
  dir: 'ltr' | 'rtl';
  kit: string;
}

export const LOCALES: readonly LocaleInfo[] = [
  { code: 'en', name: 'English', dir: 'ltr', kit: 'en' },
  { code: 'es', name: 'Español', dir: 'ltr', kit: 'es' },
  { code: 'pt-BR', name: 'Português (Brasil)', dir: 'ltr', kit: 'pt' },
  { code: 'ru', name: 'Русский', dir: 'ltr', kit: 'ru' },
  { code: 'de', name: 'Deutsch', dir: 'ltr', kit: 'de' },
  { code: 'ja', name: '日本語', dir: 'ltr', kit: 'ja' },
  { code: 'ko', name: '한국어', dir: 'ltr', kit: 'ko' },
  { code: 'zh-CN', name: '简体中文', dir: 'ltr', kit: 'zh' },
  { code: 'ar', name: 'العربية', dir: 'rtl', kit: 'ar' },
];

export const DEFAULT_LOCALE = LOCALES[0];
export const LOCALE_STORAGE_KEY = 'brevant-locale';

function firstPart(code: string): string {
  return code.toLowerCase().split(/[-_]/)[0];
}

/** The first candidate that names a language: whole code first, then its first part. */
export function matchLocale(candidates: ReadonlyArray<string | null | undefined>): LocaleInfo {
  for (const candidate of candidates) {
    if (!candidate) continue;
    const lower = candidate.trim().toLowerCase();
    const whole = LOCALES.find((l) => l.code.toLowerCase() === lower);
    if (whole) return whole;
    const byPart = LOCALES.find((l) => firstPart(l.code) === firstPart(lower));
    if (byPart) return byPart;
  }
  return DEFAULT_LOCALE;
}

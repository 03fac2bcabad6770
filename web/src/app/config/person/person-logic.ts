import { tk } from '../../core/i18n/translate';
/** One person record (type 16). */
export interface Person {
  Id: number;
  Mail: string;
  Credential?: string | null;
  Privilege?: string;
  Created?: string | null;
  Active?: boolean;
  Retired?: boolean;
}

export const ROLES: readonly { id: string; label: string; description: string }[] = [
  { id: 'GUEST', label: tk('Guest'), description: tk('Read-only access to shared screens') },
  { id: 'USER', label: tk('User'), description: tk('Full trading and portfolio access') },
  { id: 'ADMIN', label: tk('Admin'), description: tk('Full access including settings and users') },
];

/** The signed-in person: same e-mail exactly, else ignoring case, else the only person. */
export function pickPerson(persons: readonly Person[], mail: string): Person | null {
  const exact = persons.find((p) => p.Mail === mail);
  if (exact) return exact;
  const lower = mail.toLowerCase();
  const loose = persons.find((p) => (p.Mail ?? '').toLowerCase() === lower);
  if (loose) return loose;
  return persons.length === 1 ? persons[0] : null;
}

/** First letters of the first two parts of the local part, else its first two letters. */
export function initials(mail: string): string {
  const local = (mail ?? '').split('@')[0];
  const parts = local.split(/[._\-+]/).filter((p) => p.length > 0);
  if (parts.length >= 2) return (parts[0][0] + parts[1][0]).toUpperCase();
  return local.slice(0, 2).toUpperCase();
}

export function passwordScore(password: string): number {
  if (!password) return 0;
  let score = Math.min(50, 5 * password.length);
  if (/[a-z]/.test(password)) score += 10;
  if (/[A-Z]/.test(password)) score += 12;
  if (/\d/.test(password)) score += 13;
  if (/[^a-zA-Z\d]/.test(password)) score += 15;
  return Math.min(100, score);
}

export function strengthLabel(score: number): string {
  if (score <= 0) return tk('Not set');
  if (score < 45) return tk('Weak');
  if (score < 70) return tk('Fair');
  if (score < 90) return tk('Strong');
  return tk('Excellent');
}

export function strengthColor(score: number): string {
  if (score < 45) return '#dc3545';
  if (score < 70) return '#ffc107';
  return '#198754';
}

export function personStatus(person: Person): string {
  if (person.Retired) return tk('Retired');
  return person.Active ? tk('Active') : tk('Pending activation');
}

/** Whole days since a date, or null when it cannot be read. */
export function ageInDays(created: string | null | undefined, now: number): number | null {
  if (!created) return null;
  const t = Date.parse(created);
  return Number.isFinite(t) ? Math.max(0, Math.floor((now - t) / 86400000)) : null;
}

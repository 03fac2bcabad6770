import { Params, fillPlaceholders, shownText, tk } from '../../core/i18n/translate';

/** A translator: English key and parameters to shown text. */
export type Translate = (key: string, params?: Params) => string;
const english: Translate = (key, params) => fillPlaceholders(shownText(key), params);

export interface Job {
  Group: string;
  Name: string;
  Schedule: string;
  PrevDate?: string | null;
  NextDate?: string | null;
  Disabled: boolean;
  IsRunning: boolean;
  Log?: string | null;
}

export type JobState = 'running' | 'disabled' | 'scheduled' | 'unscheduled';

export const JOB_STATE_LABEL: Readonly<Record<JobState, string>> = {
  running: tk('Running'),
  disabled: tk('Disabled'),
  scheduled: tk('Scheduled'),
  unscheduled: tk('Unscheduled'),
};

/** The list refreshes itself this often while auto-refresh is on. */
export const AUTO_REFRESH_MS = 15000;
/** Next runs closer than this are highlighted. */
export const SOON_MS = 3600000;

export const SCHEDULE_PRESETS: readonly { label: string; cron: string }[] = [
  { label: tk('Every minute'), cron: '0 * * * * ?' },
  { label: tk('Every 5 min'), cron: '0 0/5 * * * ?' },
  { label: tk('Every 30 min'), cron: '0 0/30 * * * ?' },
  { label: tk('Hourly'), cron: '0 0 * * * ?' },
  { label: tk('Daily 00:00'), cron: '0 0 0 * * ?' },
  { label: tk('Weekdays 09:00'), cron: '0 0 9 ? * MON-FRI' },
];

/** A date the engine sent, or null for none (missing, unreadable or before 1970). */
export function jobDate(value: string | null | undefined): Date | null {
  if (!value) return null;
  const date = new Date(value);
  const time = date.getTime();
  return Number.isFinite(time) && time >= 0 ? date : null;
}

export function jobState(job: Job): JobState {
  if (job.IsRunning) return 'running';
  if (job.Disabled) return 'disabled';
  return jobDate(job.NextDate) ? 'scheduled' : 'unscheduled';
}

export interface JobKpis {
  total: number;
  enabled: number;
  disabled: number;
  running: number;
}

export function jobKpis(jobs: readonly Job[]): JobKpis {
  return {
    total: jobs.length,
    enabled: jobs.filter((j) => !j.Disabled).length,
    disabled: jobs.filter((j) => j.Disabled).length,
    running: jobs.filter((j) => j.IsRunning).length,
  };
}

export type JobFilter = 'all' | 'running' | 'enabled' | 'disabled';

export function filterJobs(jobs: readonly Job[], filter: JobFilter, group: string, text: string): Job[] {
  const q = text.trim().toLowerCase();
  return jobs.filter((job) => {
    if (filter === 'running' && !job.IsRunning) return false;
    if (filter === 'enabled' && job.Disabled) return false;
    if (filter === 'disabled' && !job.Disabled) return false;
    if (group && job.Group !== group) return false;
    if (!q) return true;
    return [job.Name, job.Group, job.Schedule, job.Log ?? ''].some((s) => s.toLowerCase().includes(q));
  });
}

/** How a next run looks: soon (within the hour), overdue (in the past) or plain. */
export function nextRunMark(job: Job, now: number): 'soon' | 'overdue' | null {
  const next = jobDate(job.NextDate);
  if (!next || job.Disabled) return null;
  const diff = next.getTime() - now;
  if (diff < 0) return 'overdue';
  return diff <= SOON_MS ? 'soon' : null;
}

const DAY_NAMES = [tk('Sun'), tk('Mon'), tk('Tue'), tk('Wed'), tk('Thu'), tk('Fri'), tk('Sat')];
const DAY_INDEX: Readonly<Record<string, number>> = {
  SUN: 0,
  MON: 1,
  TUE: 2,
  WED: 3,
  THU: 4,
  FRI: 5,
  SAT: 6,
};

function dayName(token: string, t: Translate): string {
  const upper = token.toUpperCase();
  if (upper in DAY_INDEX) return t(DAY_NAMES[DAY_INDEX[upper]]);
  const n = Number(token);
  return Number.isInteger(n) && n >= 1 && n <= 7 ? t(DAY_NAMES[n - 1]) : token;
}

function daysPart(dow: string, t: Translate): string {
  if (dow === '*' || dow === '?') return '';
  if (dow.toUpperCase() === 'MON-FRI' || dow === '2-6') return ' ' + t('on weekdays');
  const days = dow
    .split(',')
    .map((part) =>
      part
        .split('-')
        .map((d) => dayName(d, t))
        .join('–'),
    )
    .join(', ');
  return ' ' + t('on {days}', { days });
}

function stepOf(field: string): number | null {
  const m = /^(?:\*|0)\/(\d+)$/.exec(field);
  return m ? Number(m[1]) : null;
}

const isNumber = (field: string) => /^\d+$/.test(field);
const isZero = (field: string) => /^0+$/.test(field);
const pad2 = (n: number) => String(n).padStart(2, '0');

/** A readable form of a six-field cron expression (seconds first); the expression itself when unusual. */
export function describeSchedule(expression: string | null | undefined, t: Translate = english): string {
  const expr = (expression ?? '').trim();
  if (!expr) return t('No schedule');
  const fields = expr.split(/\s+/);
  if (fields.length < 6) return expr;
  const [sec, min, hour, dom, month, dow] = fields;
  if (month !== '*' && month !== '?') return expr;
  const days = daysPart(dow, t);
  const secStep = stepOf(sec);
  const minStep = stepOf(min);
  const hourStep = stepOf(hour);
  const secZeroOrAny = isZero(sec) || sec === '*';

  if (secStep !== null && min === '*' && hour === '*') return t('Every {n} sec', { n: secStep });
  if (secZeroOrAny && minStep !== null && hour === '*')
    return minStep === 1 ? t(tk('Every minute')) : t('Every {n} min', { n: minStep }) + days;
  if (secZeroOrAny && min === '*' && hour === '*') return t(tk('Every minute')) + days;
  if (isZero(sec) && isNumber(min)) {
    const minute = Number(min);
    const at = minute === 0 ? '' : ' ' + t('at :{mm}', { mm: pad2(minute) });
    if (hourStep !== null)
      return (hourStep === 1 ? t(tk('Hourly')) : t('Every {n} h', { n: hourStep })) + at + days;
    if (hour === '*') return minute === 0 ? t(tk('Hourly')) + days : t(tk('Hourly')) + at + days;
    if (/^\d+(,\d+)*$/.test(hour)) {
      const times = hour
        .split(',')
        .map((h) => `${pad2(Number(h))}:${pad2(minute)}`)
        .join(', ');
      const scope =
        days || (dom === '*' || dom === '?' ? ' ' + t('daily') : ' ' + t('on day {day}', { day: dom }));
      return t('At {times}', { times }) + scope;
    }
  }
  return expr;
}

/** "in 5 min", "2 h ago", "just now"; "never" without a date. */
export function relativeTime(value: Date | null, now: number, t: Translate = english): string {
  if (!value) return t('never');
  const diff = value.getTime() - now;
  const abs = Math.abs(diff);
  if (diff < 0 && abs < 45000) return t('just now');
  let text: string;
  if (abs < 60000) text = t('less than a minute');
  else if (abs < 3600000) text = t('{n} min', { n: Math.floor(abs / 60000) });
  else if (abs < 86400000) {
    const h = Math.floor(abs / 3600000);
    const m = Math.floor((abs % 3600000) / 60000);
    text = m ? t('{h} h {m} min', { h, m }) : t('{h} h', { h });
  } else {
    const n = Math.floor(abs / 86400000);
    text = n === 1 ? t('{n} day', { n }) : t('{n} days', { n });
  }
  return diff >= 0 ? t('in {time}', { time: text }) : t('{time} ago', { time: text });
}

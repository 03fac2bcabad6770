import { describe, expect, it } from 'vitest';
import {
  describeSchedule,
  filterJobs,
  Job,
  jobKpis,
  jobState,
  nextRunMark,
  relativeTime,
} from './jobs-logic';

describe('describeSchedule', () => {
  it.each([
    ['', 'No schedule'],
    ['0 * * *', '0 * * *'],
    ['0 0 0 1 1 ?', '0 0 0 1 1 ?'],
    ['0/10 * * * * ?', 'Every 10 sec'],
    ['0 0/15 * * * ?', 'Every 15 min'],
    ['0 */1 * * * ?', 'Every minute'],
    ['0 0/5 * ? * MON-FRI', 'Every 5 min on weekdays'],
    ['0 * * * * ?', 'Every minute'],
    ['* * * ? * 1,7', 'Every minute on Sun, Sat'],
    ['0 0 0/1 * * ?', 'Hourly'],
    ['0 15 0/2 * * ?', 'Every 2 h at :15'],
    ['0 0 * * * ?', 'Hourly'],
    ['0 5 * ? * mon-fri', 'Hourly at :05 on weekdays'],
    ['0 30 9 ? * MON-FRI', 'At 09:30 on weekdays'],
    ['0 0 0 * * ?', 'At 00:00 daily'],
    ['0 0 8,20 15 * ?', 'At 08:00, 20:00 on day 15'],
    ['0 0 9 ? * 2-4', 'At 09:00 on Mon–Wed'],
    ['0 0 9 ? * 2-6', 'At 09:00 on weekdays'],
    ['0 0 9-17 * * ?', '0 0 9-17 * * ?'],
    ['15 0 9 * * ?', '15 0 9 * * ?'],
  ])('%j reads %j', (expression, text) => {
    expect(describeSchedule(expression)).toBe(text);
  });
});

describe('relativeTime', () => {
  const now = Date.UTC(2026, 0, 10, 12, 0, 0);
  const at = (ms: number) => new Date(now + ms);
  it.each([
    [null, 'never'],
    [at(-10_000), 'just now'],
    [at(-50_000), 'less than a minute ago'],
    [at(30_000), 'in less than a minute'],
    [at(5 * 60_000), 'in 5 min'],
    [at(-(2 * 3600_000 + 5 * 60_000)), '2 h 5 min ago'],
    [at(3 * 3600_000), 'in 3 h'],
    [at(86400_000 + 1000), 'in 1 day'],
    [at(-3 * 86400_000), '3 days ago'],
  ])('%j is %j', (date, text) => {
    expect(relativeTime(date, now)).toBe(text);
  });
});

describe('job states and filters', () => {
  const job = (over: Partial<Job>): Job => ({
    Group: 'SYSTEM',
    Name: 'Backup',
    Schedule: '0 0 0 * * ?',
    Disabled: false,
    IsRunning: false,
    ...over,
  });
  const jobs = [
    job({ Name: 'A', IsRunning: true, NextDate: '2026-01-01T00:00:00Z' }),
    job({ Name: 'B', Disabled: true }),
    job({ Name: 'C', NextDate: '2026-01-01T00:00:00Z', Group: 'USER', Log: 'copied vault' }),
    job({ Name: 'D', NextDate: '0001-01-01T00:00:00' }),
  ];

  it('names each state', () => {
    expect(jobs.map(jobState)).toEqual(['running', 'disabled', 'scheduled', 'unscheduled']);
  });

  it('counts and filters', () => {
    expect(jobKpis(jobs)).toEqual({ total: 4, enabled: 3, disabled: 1, running: 1 });
    expect(filterJobs(jobs, 'enabled', '', '').map((j) => j.Name)).toEqual(['A', 'C', 'D']);
    expect(filterJobs(jobs, 'all', 'USER', '').map((j) => j.Name)).toEqual(['C']);
    expect(filterJobs(jobs, 'all', '', 'VAULT').map((j) => j.Name)).toEqual(['C']);
  });

  it('marks next runs within the hour and overdue ones', () => {
    const now = Date.parse('2026-01-01T00:00:00Z');
    expect(nextRunMark(job({ NextDate: '2026-01-01T00:30:00Z' }), now)).toBe('soon');
    expect(nextRunMark(job({ NextDate: '2025-12-31T23:00:00Z' }), now)).toBe('overdue');
    expect(nextRunMark(job({ NextDate: '2026-01-01T05:00:00Z' }), now)).toBeNull();
  });
});

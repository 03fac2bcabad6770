import { describe, expect, it } from 'vitest';
import { INITIAL_UPDATE_STATUS, UpdateStatus } from '../core/desktop/desktop-update';
import { ApiError } from '../core/api-error';
import { fillPlaceholders } from '../core/i18n/translate';
import { updateFailure, formatSize, hostUpdateError, statusReadError, updatesBadge } from './update-view';

const host = (change: Partial<UpdateStatus>): UpdateStatus => ({ ...INITIAL_UPDATE_STATUS, ...change });
const base = { desktop: true, host: host({}), checking: false, loading: false, engine: null };

describe('updatesBadge', () => {
  it.each([
    [
      'host downloading with a size',
      { host: host({ stage: 'downloading', percent: 40 }) },
      'Downloading {percent}%',
      'info',
    ],
    [
      'host downloading without a size',
      { host: host({ stage: 'downloading', percent: null }) },
      'Downloading',
      'info',
    ],
    ['host ready', { host: host({ stage: 'ready' }) }, 'Ready to restart', 'primary'],
    ['host failed', { host: host({ stage: 'failed' }) }, 'Update failed', 'danger'],
    ['loading without an answer', { loading: true }, 'Checking', 'info'],
    [
      'an engine that cannot compare',
      { engine: { comparable: false } },
      "Can't compare versions",
      'secondary',
    ],
    [
      'an available release',
      { engine: { comparable: true, available: true } },
      'Update available',
      'warning',
    ],
    [
      'a known latest release',
      { engine: { comparable: true, latest: { version: '1.0.1' } } },
      'Up to date',
      'success',
    ],
    ['no latest release', { engine: { comparable: true } }, 'Unknown', 'secondary'],
    ['no answer', {}, 'Unknown', 'secondary'],
    [
      'a failed host stage outside the desktop build',
      { desktop: false, host: host({ stage: 'failed' }), engine: { comparable: false } },
      "Can't compare versions",
      'secondary',
    ],
  ])('%s', (_name, change, text, severity) => {
    expect(updatesBadge({ ...base, ...change })).toMatchObject({ text, severity });
  });
});

describe('formatSize', () => {
  it.each([
    [0, '1 KB'],
    [1536, '2 KB'],
    [1_048_575, '1024 KB'],
    [1_048_576, '1.0 MB'],
    [52_953_088, '50.5 MB'],
  ])('%s bytes', (bytes, text) => expect(formatSize(bytes)).toBe(text));
});

describe('statusReadError', () => {
  it('is the sentence the failure carries, alone', () => {
    expect(statusReadError(new ApiError(500, 'Error', 'Update store unreadable'))).toBe(
      'Update store unreadable',
    );
  });

  it('is nothing when the failure carries no sentence, so the general text shows', () => {
    expect(statusReadError(null)).toBeNull();
    expect(statusReadError('  ')).toBeNull();
  });
});

describe('updateFailure', () => {
  const t = (key: string, params?: Record<string, unknown>) => fillPlaceholders(key, params);
  const engine = (change: object) =>
    ({ comparable: true, available: false, stale: false, ...change }) as never;
  it.each([
    ['nothing failed', null, engine({}), null],
    [
      'the host failed',
      host({ stage: 'failed', error: 'No network' }),
      engine({ error: 'x' }),
      'The update failed: No network',
    ],
    ['the host failed without a text', host({ stage: 'failed' }), null, 'The update failed.'],
    ['the engine check failed', null, engine({ error: 'Offline' }), 'The last check failed: Offline'],
    [
      'the engine shows an older answer',
      null,
      engine({ error: 'Offline', stale: true }),
      'The last check failed (Offline); the answer shown is from an earlier check.',
    ],
  ])('%s: one sentence', (_name, h, e, sentence) => {
    expect(updateFailure(h, e, t)).toBe(sentence);
  });

  it('says the engine sentence in the user language by its code', () => {
    const russian = (key: string, params?: Record<string, unknown>) =>
      fillPlaceholders(
        {
          'The release server could not be reached ({reason}).': 'Сервер выпусков недоступен ({reason}).',
          'The last check failed: {error}': 'Последняя проверка не удалась: {error}',
        }[key] ?? key,
        params,
      );
    const coded = engine({
      error: 'The release server could not be reached (Could not resolve host).',
      errorCode: 'update.unreachable',
      errorParams: { reason: 'Could not resolve host' },
    });
    expect(updateFailure(null, coded, russian)).toBe(
      'Последняя проверка не удалась: Сервер выпусков недоступен (Could not resolve host).',
    );
  });
});

describe('hostUpdateError', () => {
  const packaged = 'Installed by the system package manager — update it there';
  const german = (key: string, params?: Record<string, unknown>) =>
    fillPlaceholders(
      {
        [packaged]: 'Vom Paketmanager des Systems installiert – dort aktualisieren',
        'The update failed: {error}': 'Das Update ist fehlgeschlagen: {error}',
      }[key] ?? key,
      params,
    );
  it.each([
    [
      'the package manager sentence is translated',
      packaged,
      'Vom Paketmanager des Systems installiert – dort aktualisieren',
    ],
    [
      'other host texts stay as the host wrote them',
      'Could not reach the update server.',
      'Could not reach the update server.',
    ],
    ['no text', null, null],
  ])('%s', (_name, error, shown) => {
    expect(hostUpdateError(error, german)).toBe(shown);
  });

  it('reaches the Updates card translated', () => {
    expect(updateFailure(host({ stage: 'failed', error: packaged }), null, german)).toBe(
      'Das Update ist fehlgeschlagen: Vom Paketmanager des Systems installiert – dort aktualisieren',
    );
  });
});

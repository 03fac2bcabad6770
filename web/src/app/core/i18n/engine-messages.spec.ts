import { describe, expect, it } from 'vitest';
import { apiErrorFrom } from '../api-error';
import { engineSentence, isolate, isolatedParams } from './engine-messages';
import { translate } from './translate';

const GERMAN = {
  'Too many attempts — try again in {seconds} s': 'Zu viele Versuche – erneut in {seconds} s',
  'There is no vault file at {path}.': 'Unter {path} gibt es keine Tresordatei.',
};
const german = (key: string, params?: Record<string, unknown>) => translate(GERMAN, key, params);

describe('engine sentences by code', () => {
  const answer = (code: string, params: Record<string, unknown>, detail: string) => ({
    title: 'x',
    status: 400,
    detail,
    code,
    params,
  });

  it('shows the translated sentence with the engine parameters and keeps code, parameters and English', () => {
    const error = apiErrorFrom(
      429,
      'Too Many Requests',
      answer('auth.throttled', { seconds: 8 }, 'Too many attempts — try again in 8 s'),
      'POST',
      '/api/token',
      (code, params) => engineSentence(code, params, german),
    );
    expect(error.message).toBe('Zu viele Versuche – erneut in 8 s');
    expect(error.code).toBe('auth.throttled');
    expect(error.params).toEqual({ seconds: 8 });
    expect(error.detail).toBe('Too many attempts — try again in 8 s');
  });

  it.each([
    ['an unknown code', answer('vault.something_new', {}, 'A new sentence.'), 'A new sentence.'],
    ['no code', { detail: 'Plain sentence.' }, 'Plain sentence.'],
    ['a malformed code', answer('Not A Code', {}, 'Sentence.'), 'Sentence.'],
  ])('keeps the English sentence for %s', (_name, body, shown) => {
    const error = apiErrorFrom(400, 'Bad Request', body, 'GET', '/api/x', (code, params) =>
      engineSentence(code, params, german),
    );
    expect(error.message).toBe(shown);
  });

  it('drops parameters that are not plain values', () => {
    const error = apiErrorFrom(
      404,
      'Not Found',
      answer(
        'vault.not_found',
        { path: '/v/a.sqlite', nested: { x: 1 } },
        'There is no vault file at /v/a.sqlite.',
      ),
      'POST',
      '/api/vault/SwitchVault',
      (code, params) => engineSentence(code, params, german),
    );
    expect(error.params).toEqual({ path: '/v/a.sqlite' });
    expect(error.message).toBe('Unter /v/a.sqlite gibt es keine Tresordatei.');
  });
});

describe('isolating left-to-right fragments', () => {
  it('wraps text parameters in first-strong isolates and leaves numbers alone', () => {
    expect(isolatedParams({ path: '/v/a.sqlite', n: 3, empty: '' })).toEqual({
      path: '\u2068/v/a.sqlite\u2069',
      n: 3,
      empty: '',
    });
    expect(isolate('1.0.127')).toBe('\u20681.0.127\u2069');
  });
});

import { describe, expect, it } from 'vitest';
import { ApiError, apiErrorFrom, errorMessage } from './api-error';

describe('apiErrorFrom', () => {
  it.each([
    ['string body', 400, '  Wrong password.  ', 'Wrong password.'],
    ['detail', 404, { detail: 'No such vault.', title: 'Not Found' }, 'No such vault.'],
    ['Message', 409, { Message: 'Already exists.' }, 'Already exists.'],
    ['message', 400, { message: 'lower case' }, 'lower case'],
    ['error', 400, { error: 'error text' }, 'error text'],
    ['title only', 400, { title: 'Bad Request' }, 'Bad Request'],
    ['blank string, 500', 500, '   ', 'The server failed to process the request (HTTP 500).'],
    ['empty object, 404', 404, {}, 'The request failed (HTTP 404).'],
  ])('%s', (_name, status, body, message) => {
    expect(apiErrorFrom(status, 'Status Text', body, 'GET', '/api/x').message).toBe(message);
  });

  it('flattens a validation map, dropping blank entries', () => {
    const error = apiErrorFrom(
      400,
      'Bad Request',
      { errors: { Email: ['Email is taken', ' '], Name: 'Name is required' } },
      'POST',
      '/api/x',
    );
    expect(error.message).toBe('Email is taken; Name is required');
    expect(error.fieldErrors).toEqual({ Email: ['Email is taken'], Name: ['Name is required'] });
    expect(error.name).toBe('ApiError');
    expect(String(error)).toBe('Email is taken; Name is required');
  });

  it('takes the title from the body, else the status text', () => {
    expect(apiErrorFrom(400, 'Bad Request', { title: 'Validation' }, 'GET', '/x').title).toBe('Validation');
    expect(apiErrorFrom(400, 'Bad Request', 'text', 'GET', '/x').title).toBe('Bad Request');
  });

  it.each([
    ['GET', 'Server unreachable at http://h/api/x. Check network connection or CORS configuration.'],
    ['HEAD', 'Server unreachable at http://h/api/x. Check network connection or CORS configuration.'],
    ['POST', 'Server unreachable, your change was not saved. Try again.'],
    ['DELETE', 'Server unreachable, your change was not saved. Try again.'],
  ])('status 0 on %s', (method, message) => {
    const error = apiErrorFrom(0, 'Unknown Error', null, method, 'http://h/api/x');
    expect(error.message).toBe(message);
    expect(error.title).toBe('');
  });
});

describe('errorMessage', () => {
  it.each([
    ['null', null, 'An unexpected error occurred'],
    ['blank string', '  ', 'An unexpected error occurred'],
    ['string', ' boom ', 'boom'],
    ['ApiError', new ApiError(400, '', 'From the engine'), 'From the engine'],
    ['http error body', { error: { Message: 'Body message' }, message: 'Http failure' }, 'Body message'],
    ['message', { message: 'Plain' }, 'Plain'],
    ['status only', { status: 418, statusText: 'Teapot' }, 'HTTP 418 Teapot'],
    ['anything else', { a: 1 }, '{"a":1}'],
  ])('%s', (_name, error, message) => {
    expect(errorMessage(error)).toBe(message);
  });
});

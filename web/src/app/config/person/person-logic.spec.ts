import { describe, expect, it } from 'vitest';
import { ageInDays, initials, passwordScore, pickPerson, strengthLabel } from './person-logic';

describe('passwordScore', () => {
  it.each([
    ['', 0, 'Not set'],
    ['abc', 25, 'Weak'],
    ['Abcdefg1!x', 100, 'Excellent'],
    ['abcdefgh', 50, 'Fair'],
    ['abcdefghA1', 85, 'Strong'],
  ])('%j scores %i (%s)', (password, score, label) => {
    expect(passwordScore(password)).toBe(score);
    expect(strengthLabel(score)).toBe(label);
  });
});

describe('initials', () => {
  it.each([
    ['john.smith@x.org', 'JS'],
    ['ann_lee+work@x.org', 'AL'],
    ['mary@x.org', 'MA'],
    ['x@y.org', 'X'],
  ])('%s gives %s', (mail, text) => {
    expect(initials(mail)).toBe(text);
  });
});

describe('pickPerson', () => {
  const a = { Id: 1, Mail: 'Ann@x.org' };
  const b = { Id: 2, Mail: 'bob@x.org' };
  it.each([
    [[a, b], 'Ann@x.org', 1],
    [[a, b], 'ann@X.org', 1],
    [[b], 'someone@else', 2],
    [[a, b], 'someone@else', null],
  ])('%j for %s is %j', (persons, mail, id) => {
    expect(pickPerson(persons, mail)?.Id ?? null).toBe(id);
  });
});

it('counts whole days of membership', () => {
  expect(ageInDays('2026-01-01T00:00:00Z', Date.parse('2026-01-11T06:00:00Z'))).toBe(10);
});

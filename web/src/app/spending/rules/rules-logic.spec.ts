import { describe, expect, it } from 'vitest';
import type { CategorisationRule } from '../import/import-api';
import { movedOrder, newRule, ruleProblem, ruleToSave, sortedRules } from './rules-logic';

const rule = (over: Partial<CategorisationRule>): CategorisationRule => ({
  Id: 1,
  Sort: 1,
  Field: 'payee',
  Op: 'contains',
  Value: 'rewe',
  SetCategoryId: 3,
  SetPayee: null,
  Active: true,
  ...over,
});

describe('rule checks', () => {
  it.each([
    [{ Value: '   ' }, 'Enter the text to match'],
    [{ SetCategoryId: null, SetPayee: '  ' }, 'Set a category or a payee'],
    [{ Op: 'regex' as const, Value: 'rewe[' }, 'The regular expression is not valid'],
    [{ Op: 'regex' as const, Value: '(unclosed' }, 'The regular expression is not valid'],
    [{ Op: 'regex' as const, Value: '^rewe\\s+markt$' }, null],
    [{ SetCategoryId: null, SetPayee: 'Supermarket' }, null],
    [{ Op: 'contains' as const, Value: 'rewe[' }, null],
  ])('%o gives %s', (over, sentence) => {
    expect(ruleProblem(rule(over))).toBe(sentence);
  });

  it('trims what it sends and sends a blank payee as none', () => {
    expect(ruleToSave(rule({ Value: '  rewe ', SetPayee: '   ' }))).toMatchObject({
      Value: 'rewe',
      SetPayee: null,
    });
    expect(ruleToSave(rule({ SetPayee: ' Shop ' })).SetPayee).toBe('Shop');
  });
});

describe('rule order', () => {
  const rules = [rule({ Id: 7, Sort: 3 }), rule({ Id: 5, Sort: 1 }), rule({ Id: 9, Sort: 2 })];

  it('lists by sort', () => {
    expect(sortedRules(rules).map((r) => r.Id)).toEqual([5, 9, 7]);
  });

  it('swaps with the neighbour and sends the whole order', () => {
    expect(movedOrder(rules, 9, -1)).toEqual([9, 5, 7]);
    expect(movedOrder(rules, 9, 1)).toEqual([5, 7, 9]);
  });

  it('keeps the first from moving up and the last from moving down', () => {
    expect(movedOrder(rules, 5, -1)).toBeNull();
    expect(movedOrder(rules, 7, 1)).toBeNull();
  });

  it('adds a new rule at the end, matching the payee, active', () => {
    expect(newRule(rules)).toEqual({
      Id: 0,
      Sort: 4,
      Field: 'payee',
      Op: 'contains',
      Value: '',
      SetCategoryId: null,
      SetPayee: null,
      Active: true,
    });
  });
});

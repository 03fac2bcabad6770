/** Pure pieces of the rules tab: the checks before saving and the order of the list. */
import { tk } from '../../core/i18n/translate';
import type { CategorisationRule, RuleOp } from '../import/import-api';

export const OP_LABELS: Record<RuleOp, string> = {
  contains: tk('contains'),
  equals: tk('equals'),
  regex: tk('matches regex'),
};

/** A new rule, placed after the last one. */
export function newRule(rules: readonly CategorisationRule[]): CategorisationRule {
  const sort = rules.reduce((max, r) => Math.max(max, r.Sort), 0) + 1;
  return {
    Id: 0,
    Sort: sort,
    Field: 'payee',
    Op: 'contains',
    Value: '',
    SetCategoryId: null,
    SetPayee: null,
    Active: true,
  };
}

/** The first sentence that refuses a rule, in the order the user reads the form. */
export function ruleProblem(rule: CategorisationRule): string | null {
  if (!rule.Value.trim()) return tk('Enter the text to match');
  if (rule.SetCategoryId == null && !(rule.SetPayee ?? '').trim()) return tk('Set a category or a payee');
  if (rule.Op === 'regex') {
    try {
      new RegExp(rule.Value.trim(), 'iu');
    } catch {
      return tk('The regular expression is not valid');
    }
  }
  return null;
}

/** The rule as sent: value trimmed, payee trimmed and empty as null. */
export function ruleToSave(rule: CategorisationRule): CategorisationRule {
  const payee = (rule.SetPayee ?? '').trim();
  return { ...rule, Value: rule.Value.trim(), SetPayee: payee || null };
}

export function sortedRules(rules: readonly CategorisationRule[]): CategorisationRule[] {
  return [...rules].sort((a, b) => a.Sort - b.Sort || a.Id - b.Id);
}

/** The id order after moving a rule one place up (-1) or down (1); null when it cannot move. */
export function movedOrder(
  rules: readonly CategorisationRule[],
  ruleId: number,
  step: -1 | 1,
): number[] | null {
  const ids = sortedRules(rules).map((r) => r.Id);
  const at = ids.indexOf(ruleId);
  const to = at + step;
  if (at < 0 || to < 0 || to >= ids.length) return null;
  [ids[at], ids[to]] = [ids[to], ids[at]];
  return ids;
}

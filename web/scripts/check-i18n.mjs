// Fails when a key the code uses is missing from a language file, when the files' key sets differ,
// when a translation drops or invents a placeholder, or when a plural variant names a category the
// language does not have.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { usedKeys } from './i18n-keys.mjs';

const web = join(dirname(fileURLToPath(import.meta.url)), '..');
const LANGUAGES = ['es', 'pt-BR', 'ru', 'de', 'ja', 'ko', 'zh-CN', 'ar'];
const problems = [];
const used = usedKeys(join(web, 'src', 'app'));
const placeholders = (text) =>
  [...text.matchAll(/\{([A-Za-z0-9_]+)\}/g)]
    .map((m) => m[1])
    .sort()
    .join(',');
const baseOf = (key) => key.replace(/#(zero|one|two|few|many|other)$/, '');

let reference = null;
for (const code of LANGUAGES) {
  const path = join(web, 'src', 'assets', 'i18n', `${code}.json`);
  let table;
  try {
    table = JSON.parse(readFileSync(path, 'utf8'));
  } catch (error) {
    problems.push(`${code}.json: cannot be read: ${error.message}`);
    continue;
  }
  const categories = new Intl.PluralRules(code).resolvedOptions().pluralCategories;
  const baseKeys = new Set();
  for (const [key, value] of Object.entries(table)) {
    if (typeof value !== 'string' || value.trim() === '')
      problems.push(`${code}.json: empty translation for "${key}"`);
    const base = baseOf(key);
    if (base !== key) {
      const category = key.slice(base.length + 1);
      if (!categories.includes(category))
        problems.push(`${code}.json: "${key}": ${code} has no plural category "${category}"`);
      if (!(base in table)) problems.push(`${code}.json: "${key}" has no base key`);
    } else baseKeys.add(key);
    const shown =
      base.includes('|') && base.lastIndexOf('|') > 0 ? base.slice(0, base.lastIndexOf('|')) : base;
    if (typeof value === 'string' && placeholders(value) !== placeholders(shown)) {
      problems.push(
        `${code}.json: "${key}" changes the placeholders ({${placeholders(shown)}} → {${placeholders(value)}})`,
      );
    }
  }
  for (const [key, file] of used)
    if (!baseKeys.has(key))
      problems.push(`${code}.json: missing "${key}" (used in ${file.slice(web.length + 1)})`);
  if (reference === null) reference = { code, keys: baseKeys };
  else {
    for (const key of baseKeys)
      if (!reference.keys.has(key)) problems.push(`${code}.json: "${key}" is not in ${reference.code}.json`);
    for (const key of reference.keys)
      if (!baseKeys.has(key)) problems.push(`${code}.json: lacks "${key}" of ${reference.code}.json`);
  }
}

const unused = reference ? [...reference.keys].filter((k) => !used.has(k)) : [];
if (unused.length) console.log(`note: ${unused.length} keys in the files are not used by the code yet`);
if (problems.length) {
  for (const p of problems) console.error(p);
  console.error(`i18n check failed: ${problems.length} problem(s)`);
  process.exit(1);
}
console.log(`i18n check passed: ${used.size} keys used, ${LANGUAGES.length} languages with one key set`);

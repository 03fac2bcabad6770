// Finds the translation keys the code uses: `'text' | t`, `| tn: 'one' : 'other'`, t('…'), tn(n, '…', '…') and tk('…').
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';

const STRING = String.raw`'(?:\\.|[^'\\])*'|"(?:\\.|[^"\\])*"|\x60(?:\\.|[^\x60\\$])*\x60`;

function unquote(literal) {
  const body = literal.slice(1, -1);
  return body.replace(/\\(.)/g, (_m, c) => ({ n: '\n', t: '\t' })[c] ?? c);
}

function sourceFiles(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return name === 'testing' ? [] : sourceFiles(path);
    return /\.(ts|html)$/.test(name) && !name.endsWith('.spec.ts') ? [path] : [];
  });
}

/** Every key used under `root`, with the first file naming it; plural keys are their "other" form. */
export function usedKeys(root) {
  const keys = new Map();
  const add = (literal, file) => {
    const key = unquote(literal);
    if (!keys.has(key)) keys.set(key, file);
  };
  const patterns = [
    // 'text' | t   and   (cond ? 'a' : 'b') | t
    new RegExp(`(${STRING})\\s*\\)?\\s*\\|\\s*t\\b(?!n)`, 'g'),
    new RegExp(`\\?\\s*(${STRING})\\s*:\\s*(?:${STRING})\\s*\\)\\s*\\|\\s*t\\b(?!n)`, 'g'),
    // | tn: 'one' : 'other'
    new RegExp(`\\|\\s*tn\\s*:\\s*(?:${STRING})\\s*:\\s*(${STRING})`, 'g'),
    // t('…'), i18n.t('…'), tk('…')
    new RegExp(`(?<![\\w$])(?:t|tk)\\(\\s*(${STRING})`, 'g'),
    // tn(count, 'one', 'other')
    new RegExp(`(?<![\\w$])tn\\([^,()]+,\\s*(?:${STRING})\\s*,\\s*(${STRING})`, 'g'),
  ];
  for (const file of sourceFiles(root)) {
    const text = readFileSync(file, 'utf8');
    for (const pattern of patterns) {
      for (const match of text.matchAll(pattern))
        if (match[1][0] !== '`' || !match[1].includes('${')) add(match[1], file);
    }
  }
  return keys;
}

import { expect, it } from 'vitest';
import { highlightLog } from './log-highlight';

it('marks levels and times and escapes markup in the text', () => {
  const html = highlightLog('[2026-12-21][03:19:27][ERROR][engine] <b>boom</b>');
  expect(html).toContain('<span class="hljs-meta">[2026-12-21][03:19:27]</span>');
  expect(html).toContain('<span class="hljs-deletion">[ERROR]</span>');
  expect(html).toContain('&lt;b&gt;boom&lt;/b&gt;');
  expect(html).not.toContain('<b>');
});

import hljs from 'highlight.js/lib/core';
import { escapeHtml } from './logs-logic';

// Log lines: timestamps, levels, bracketed tags, quoted text and numbers.
hljs.registerLanguage('brevantlog', () => ({
  name: 'brevantlog',
  contains: [
    { className: 'deletion', begin: /\[?\b(?:ERROR|ERR|FATAL|CRITICAL|FAIL(?:ED)?)\b\]?/ },
    { className: 'built_in', begin: /\[?\bWARN(?:ING)?\b\]?/ },
    { className: 'keyword', begin: /\[?\b(?:INFO|DEBUG|TRACE)\b\]?/ },
    {
      className: 'meta',
      begin: /\[?\d{4}-\d{2}-\d{2}\]?(?:[ T]?\[?\d{2}:\d{2}:\d{2}(?:[.,]\d+)?\]?)?(?:Z|[+-]\d{2}:?\d{2})?/,
    },
    { className: 'title', begin: /\[[^\]\n]{1,80}\]/ },
    { className: 'string', begin: /"/, end: /"/, illegal: /\n/ },
    { className: 'number', begin: /\b\d+(?:\.\d+)?\b/ },
  ],
}));

/** Coloured markup of a log text; plain escaped text when colouring fails. */
export function highlightLog(text: string): string {
  try {
    return hljs.highlight(text, { language: 'brevantlog', ignoreIllegals: true }).value;
  } catch {
    return escapeHtml(text);
  }
}

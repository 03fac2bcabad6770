import { describe, expect, it } from 'vitest';
import { FIRST_LOG_TAB, LOG_TABS, logTabInfo, showDetail, toggleDetail } from './log-tabs';

describe('bot detail log tabs', () => {
  it('lists the four strategies in slot order, then the free prompts', () => {
    expect(LOG_TABS.map((t) => [t.key, t.label, t.logLabel, t.runs])).toEqual([
      ['default', 'Chart', 'Chart', true],
      ['python', 'Stats', 'Python', true],
      ['graph', 'SmartM', 'Graphics', true],
      ['global', 'Global', 'Global', true],
      ['custom', 'Custom', 'Custom', false],
    ]);
    expect(logTabInfo('graph').logLabel).toBe('Graphics');
  });

  it('a row toggle opens the detail on the first tab and closes it again', () => {
    const open = toggleDetail({}, 7);
    expect(open).toEqual({ 7: FIRST_LOG_TAB });
    expect(toggleDetail({ ...open, 7: 'custom' }, 7)).toEqual({});
    expect(toggleDetail(open, 8)).toEqual({ 7: 'default', 8: 'default' });
  });

  it('showing a bot keeps the other bots’ open tabs and defaults to the first tab', () => {
    expect(showDetail({ 3: 'python', 7: 'custom' }, 7)).toEqual({ 3: 'python', 7: 'default' });
    expect(showDetail({}, 3, 'graph')).toEqual({ 3: 'graph' });
  });
});

import { describe, expect, it } from 'vitest';
import { serviceFailure, serviceState } from './service-status';

describe('service status', () => {
  it.each([
    [
      { status: 'online', name: 'Brevant engine analytics', version: '1.2.0' },
      'online',
      'Brevant engine analytics v1.2.0',
    ],
    [{ Status: 'ONLINE', Name: 'MetaTrader Service' }, 'online', 'MetaTrader Service'],
    [
      { status: 'offline', error: 'No exchange connection is configured.' },
      'offline',
      'No exchange connection is configured.',
    ],
    [
      { Status: 'offline', Name: 'MetaTrader Service', Error: 'No trading terminal.' },
      'offline',
      'No trading terminal.',
    ],
    [{ name: 'x' }, 'unknown', 'x'],
    [null, 'unknown', ''],
  ])('%j is %s', (answer, state, tooltip) => {
    expect(serviceState(answer)).toEqual({ state, tooltip });
  });

  it('cuts long errors to 200 characters with an ellipsis', () => {
    const long = 'e'.repeat(250);
    expect(serviceFailure(long).tooltip).toBe('e'.repeat(200) + '…');
    expect(serviceState({ status: 'down', error: long }).tooltip).toHaveLength(201);
    expect(serviceFailure('short')).toEqual({ state: 'offline', tooltip: 'short' });
  });
});

import { computed } from '@angular/core';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BotLogs } from './bot-logs';

describe('bot logs', () => {
  let frames: (() => void)[];
  beforeEach(() => {
    frames = [];
    vi.stubGlobal('requestAnimationFrame', (run: () => void) => frames.push(run));
  });
  afterEach(() => vi.unstubAllGlobals());

  it('wakes what reads a slot state only when that state turns', () => {
    const logs = new BotLogs();
    let runs = 0;
    const state = computed(() => {
      runs++;
      return logs.status('bots:XAUUSD:python')();
    });
    expect(state()).toBeNull();
    logs.push({ key: 'bots:XAUUSD:python', type: 0, message: 'step 1' });
    logs.push({ key: 'bots:EURUSD:python', type: 0, message: 'other bot' });
    frames.shift()!();
    expect(state()).toBe('running');
    expect(runs).toBe(2);
    // More lines of the same run, and another bot's log: the state holds, nothing re-reads it.
    logs.push({ key: 'bots:XAUUSD:python', type: 0, message: 'step 2' });
    logs.push({ key: 'bots:EURUSD:python', type: 0, message: '✓ OK' });
    frames.shift()!();
    expect(state()).toBe('running');
    expect(runs).toBe(2);
    expect(logs.buffer('bots:XAUUSD:python')().text).toBe('step 1\nstep 2\n');
    logs.push({ key: 'bots:XAUUSD:python', type: 0, message: '✓ OK' });
    frames.shift()!();
    expect(state()).toBe('ok');
  });

  it('fills only an empty buffer and clears every buffer', () => {
    const logs = new BotLogs();
    logs.fill('a', 'stored\n');
    logs.fill('a', 'later\n');
    expect(logs.buffer('a')().text).toBe('stored\n');
    logs.fill('b', 'other\n');
    logs.clearAll();
    expect([logs.buffer('a')().text, logs.buffer('b')().text]).toEqual(['', '']);
    logs.fill('a', 'again\n');
    expect(logs.buffer('a')().text).toBe('again\n');
  });
});

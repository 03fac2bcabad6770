import { describe, expect, it } from 'vitest';
import { SeriesRequests } from './series-requests';

describe('streamed series requests', () => {
  it('ignores the answer of a request that was replaced', () => {
    const r = new SeriesRequests();
    r.sent();
    r.sent();
    expect(r.current()).toBe(false); // the first answer's frames
    expect(r.ended()).toBe(false); // the first answer's end
    expect(r.current()).toBe(true);
    expect(r.ended()).toBe(true);
    expect(r.ended()).toBe(false); // an end no request waits for
  });
});

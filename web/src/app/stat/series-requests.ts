/**
 * Which streamed answer is the one still wanted. The engine answers requests in order, each ending
 * with its own end frame, so frames count only while the last request sent is the only one open.
 */
export class SeriesRequests {
  private open = 0;

  /** A new request went out. */
  sent(): void {
    this.open++;
  }

  /** Frames now belong to the latest request. */
  current(): boolean {
    return this.open === 1;
  }

  /** An end frame arrived: true when it ended the latest request. */
  ended(): boolean {
    if (this.open === 0) return false;
    this.open--;
    return this.open === 0;
  }
}

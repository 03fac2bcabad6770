/** Which tab of the performance screen shows: spending only when asked for and offered. */
export type PerformanceTab = 'performance' | 'spending';

export function performanceTab(requested: string | null, spendingOffered: boolean): PerformanceTab {
  return requested === 'spending' && spendingOffered ? 'spending' : 'performance';
}

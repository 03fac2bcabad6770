import { FiboPrimitive, fiboHit } from './chart-primitives';
import type { FiboPoints } from './chart-tools';

/** What the Fibonacci drag needs from the chart. */
export interface FiboDragHost {
  points(): FiboPoints | null;
  geometry(): ReturnType<FiboPrimitive['geometry']>;
  /** The position, time and price under a pointer; null off the plot. */
  pointAt(event: PointerEvent): { x: number; y: number; time: number; price: number } | null;
  /** Draws points while the drag runs. */
  preview(points: FiboPoints): void;
  /** Reports the points once the drag ends. */
  done(points: FiboPoints): void;
}

/** The points after dragging `what` from `start` to `at`. */
export function draggedFibo(
  points: FiboPoints,
  what: 'point1' | 'point2' | 'move',
  start: { time: number; price: number },
  at: { time: number; price: number },
): FiboPoints {
  if (what === 'point1') return { ...points, time1: at.time, price1: at.price };
  if (what === 'point2') return { ...points, time2: at.time, price2: at.price };
  const dt = at.time - start.time;
  const dp = at.price - start.price;
  return {
    time1: points.time1 + dt,
    price1: points.price1 + dp,
    time2: points.time2 + dt,
    price2: points.price2 + dp,
  };
}

/**
 * Dragging a handle moves that point; dragging a level or the diagonal moves the whole drawing.
 * The pointer cursor shows what a drag would do.
 */
export function attachFiboDrag(element: HTMLElement, host: FiboDragHost): void {
  const local = (e: PointerEvent) => {
    const rect = element.getBoundingClientRect();
    return { x: e.clientX - rect.left, y: e.clientY - rect.top };
  };
  element.addEventListener('pointermove', (e) => {
    if (e.buttons) return;
    const { x, y } = local(e);
    const hit = fiboHit(host.geometry(), x, y);
    element.style.cursor = hit === 'move' ? 'move' : hit ? 'nwse-resize' : '';
  });
  element.addEventListener(
    'pointerdown',
    (event) => {
      const points = host.points();
      if (!points || event.button !== 0 || !event.isPrimary) return;
      const start = host.pointAt(event);
      if (!start) return;
      const hit = fiboHit(host.geometry(), start.x, start.y);
      if (!hit) return;
      // Keeps the chart from panning: no compatibility mouse events follow a cancelled pointerdown.
      event.preventDefault();
      event.stopPropagation();
      element.setPointerCapture(event.pointerId);
      let current = points;
      const move = (e: PointerEvent) => {
        const at = host.pointAt(e);
        if (!at) return;
        current = draggedFibo(points, hit, start, at);
        host.preview(current);
      };
      const stop = () => {
        element.removeEventListener('pointermove', move);
        element.removeEventListener('pointerup', stop);
        element.removeEventListener('pointercancel', stop);
        host.done(current);
      };
      element.addEventListener('pointermove', move);
      element.addEventListener('pointerup', stop);
      element.addEventListener('pointercancel', stop);
    },
    true,
  );
}

import type {
  IPrimitivePaneRenderer,
  IPrimitivePaneView,
  ISeriesPrimitive,
  SeriesAttachedParameter,
  Time,
} from 'lightweight-charts';
import { withAlpha } from './chart-theme';
import { FiboPoints, OrderBox, fiboLevels } from './chart-tools';

type Target = Parameters<IPrimitivePaneRenderer['draw']>[0];

/** Chart coordinates of a time and a price; null where the scale cannot place them. */
export interface Mapper {
  x(time: number): number | null;
  y(price: number): number | null;
}

/** A primitive drawn in media pixels above the series; subclasses draw into the canvas. */
abstract class OverlayPrimitive implements ISeriesPrimitive<Time> {
  private requestUpdate?: () => void;
  private readonly views: readonly IPrimitivePaneView[];

  constructor(protected readonly map: Mapper) {
    const renderer: IPrimitivePaneRenderer = {
      draw: (target: Target) =>
        target.useMediaCoordinateSpace(({ context, mediaSize }) =>
          this.paint(context, mediaSize.width, mediaSize.height),
        ),
    };
    this.views = [{ zOrder: () => 'top', renderer: () => renderer }];
  }

  attached(param: SeriesAttachedParameter<Time>): void {
    this.requestUpdate = param.requestUpdate;
  }
  detached(): void {
    this.requestUpdate = undefined;
  }
  paneViews(): readonly IPrimitivePaneView[] {
    return this.views;
  }
  protected redraw(): void {
    this.requestUpdate?.();
  }
  protected abstract paint(ctx: CanvasRenderingContext2D, width: number, height: number): void;
}

export const FIBO_COLOUR = '#ff00ff';

/** The Fibonacci tool: its levels between the two points, the diagonal and the two handles. */
export class FiboPrimitive extends OverlayPrimitive {
  private points: FiboPoints | null = null;
  private digits = 2;

  set(points: FiboPoints | null, digits: number): void {
    this.points = points;
    this.digits = digits;
    this.redraw();
  }

  /** Pixel positions of the two points and the levels, for drawing and for hit tests. */
  geometry(): {
    x1: number;
    y1: number;
    x2: number;
    y2: number;
    levels: { y: number; label: string }[];
  } | null {
    const p = this.points;
    if (!p) return null;
    const x1 = this.map.x(p.time1);
    const x2 = this.map.x(p.time2);
    const y1 = this.map.y(p.price1);
    const y2 = this.map.y(p.price2);
    if (x1 === null || x2 === null || y1 === null || y2 === null) return null;
    const levels: { y: number; label: string }[] = [];
    for (const l of fiboLevels(p, this.digits)) {
      const y = this.map.y(l.price);
      if (y !== null) levels.push({ y, label: l.label });
    }
    return { x1, y1, x2, y2, levels };
  }

  protected paint(ctx: CanvasRenderingContext2D): void {
    const g = this.geometry();
    if (!g) return;
    const left = Math.min(g.x1, g.x2);
    const right = Math.max(g.x1, g.x2);
    ctx.save();
    ctx.strokeStyle = FIBO_COLOUR;
    ctx.fillStyle = FIBO_COLOUR;
    ctx.lineWidth = 1;
    ctx.font = '11px sans-serif';
    ctx.textBaseline = 'bottom';
    for (const l of g.levels) {
      ctx.beginPath();
      ctx.moveTo(left, l.y);
      ctx.lineTo(right, l.y);
      ctx.stroke();
      ctx.fillText(l.label, left + 2, l.y - 2);
    }
    ctx.setLineDash([4, 4]);
    ctx.beginPath();
    ctx.moveTo(g.x1, g.y1);
    ctx.lineTo(g.x2, g.y2);
    ctx.stroke();
    ctx.setLineDash([]);
    ctx.fillStyle = '#ffffff';
    for (const [x, y] of [
      [g.x1, g.y1],
      [g.x2, g.y2],
    ]) {
      ctx.beginPath();
      ctx.arc(x, y, 4, 0, 2 * Math.PI);
      ctx.fill();
      ctx.stroke();
    }
    ctx.restore();
  }
}

/** What a pointer at (x, y) would drag: a point, the whole drawing, or nothing. */
export function fiboHit(
  g: ReturnType<FiboPrimitive['geometry']>,
  x: number,
  y: number,
): 'point1' | 'point2' | 'move' | null {
  if (!g) return null;
  if (Math.hypot(x - g.x1, y - g.y1) <= 7) return 'point1';
  if (Math.hypot(x - g.x2, y - g.y2) <= 7) return 'point2';
  const left = Math.min(g.x1, g.x2) - 5;
  const right = Math.max(g.x1, g.x2) + 5;
  if (x >= left && x <= right && g.levels.some((l) => Math.abs(l.y - y) <= 5)) return 'move';
  const dx = g.x2 - g.x1;
  const dy = g.y2 - g.y1;
  const length = Math.hypot(dx, dy);
  if (length > 0) {
    const t = ((x - g.x1) * dx + (y - g.y1) * dy) / (length * length);
    if (t >= 0 && t <= 1 && Math.abs((x - g.x1) * dy - (y - g.y1) * dx) / length <= 5) return 'move';
  }
  return null;
}

/** Recommended trade plans: a take-profit and a stop-loss box from the entry, the entry line and its label. */
export class OrderBoxPrimitive extends OverlayPrimitive {
  private boxes: readonly OrderBox[] = [];

  set(boxes: readonly OrderBox[]): void {
    this.boxes = boxes;
    this.redraw();
  }

  protected paint(ctx: CanvasRenderingContext2D, width: number): void {
    ctx.save();
    ctx.font = '11px sans-serif';
    ctx.textBaseline = 'middle';
    for (const b of this.boxes) {
      const entry = this.map.y(b.entry);
      const sl = this.map.y(b.sl);
      const tp = this.map.y(b.tp);
      if (entry === null || sl === null || tp === null) continue;
      const left = this.map.x(b.startTime) ?? 0;
      const right = this.map.x(b.endTime) ?? width;
      for (const [edge, colour] of [
        [tp, b.tpColor],
        [sl, b.slColor],
      ] as const) {
        const top = Math.min(entry, edge);
        const height = Math.abs(edge - entry);
        ctx.fillStyle = withAlpha(colour, 0.18);
        ctx.fillRect(left, top, right - left, height);
        ctx.strokeStyle = colour;
        ctx.lineWidth = 1.5;
        ctx.strokeRect(left, top, right - left, height);
      }
      const entryColour = b.isBuy ? '#84cc16' : '#f97316';
      ctx.strokeStyle = entryColour;
      ctx.lineWidth = 2;
      ctx.beginPath();
      ctx.moveTo(left, entry);
      ctx.lineTo(right, entry);
      ctx.stroke();
      if (b.label) {
        const w = ctx.measureText(b.label).width + 8;
        ctx.fillStyle = 'rgba(15, 23, 42, 0.78)';
        ctx.fillRect(left + 2, entry - 16, w, 14);
        ctx.fillStyle = entryColour;
        ctx.fillText(b.label, left + 6, entry - 9);
      }
    }
    ctx.restore();
  }
}

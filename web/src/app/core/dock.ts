export const DOCK_START_PX = 16;
export const DOCK_STEP_PX = 302;

/** Where each docked (minimised) window sits: 16 px plus 302 px per window before it. */
export function dockPositions<T>(docked: readonly T[]): Map<T, number> {
  return new Map(docked.map((w, i) => [w, DOCK_START_PX + DOCK_STEP_PX * i]));
}

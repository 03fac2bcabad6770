/** The rebalancing settings form: each field's label and bounds, and keeping values inside them. */
import { tk } from '../core/i18n/translate';
import { RebalanceSettings } from './portfolio-types';

export type NumericSetting = Exclude<keyof RebalanceSettings, 'GoldStableWeightAuto'>;

export interface SettingField {
  key: NumericSetting;
  label: string;
  min: number;
  max: number | null;
  step: number;
}

export const SETTING_FIELDS: readonly SettingField[] = [
  { key: 'FgMin', label: tk('Reserve % at F&G 0'), min: 0, max: 100, step: 1 },
  { key: 'FgMax', label: tk('Reserve % at F&G 100'), min: 0, max: 100, step: 1 },
  { key: 'FgSmoothDays', label: tk('Smoothing days'), min: 1, max: 30, step: 1 },
  { key: 'ReserveBand', label: tk('Reserve band ± pts'), min: 0, max: 50, step: 1 },
  { key: 'BtcSeasonBelow', label: tk('BTC season below'), min: 0, max: 100, step: 1 },
  { key: 'AltSeasonAbove', label: tk('Alt season above'), min: 0, max: 100, step: 1 },
  { key: 'SeasonBuffer', label: tk('Season buffer'), min: 0, max: 20, step: 1 },
  { key: 'LargeCapRankMax', label: tk('Large cap rank ≤'), min: 1, max: 250, step: 1 },
  { key: 'RotationShare', label: tk('Rotation share %'), min: 0, max: 100, step: 1 },
  { key: 'RotationStableSplit', label: tk('Rotation → stables %'), min: 0, max: 100, step: 1 },
  { key: 'OutperformDays', label: tk('Outperform days'), min: 1, max: 365, step: 1 },
  { key: 'BestAltsCount', label: tk('Best alts count'), min: 1, max: 20, step: 1 },
  { key: 'GoldStableWeight', label: tk('Gold stable weight'), min: 0, max: 1, step: 0.05 },
  { key: 'MinOrderUsd', label: tk('Min order $'), min: 0, max: null, step: 1 },
];

/** A typed value brought inside the field's bounds and onto its steps; NaN keeps `fallback`. */
export function clampSetting(field: SettingField, value: number, fallback: number): number {
  if (!Number.isFinite(value)) return fallback;
  let v = Math.max(field.min, field.max === null ? value : Math.min(field.max, value));
  if (field.key === 'MinOrderUsd') return Math.round(v * 100) / 100;
  v = Math.round(v / field.step) * field.step;
  return Number(v.toFixed(2));
}

/** Why the settings cannot be saved together (a key naming the fields `below` and `above`), or
 * null; the engine refuses the same. */
export function settingsProblem(s: RebalanceSettings): string | null {
  if (s.BtcSeasonBelow >= s.AltSeasonAbove) return tk('"{below}" must be less than "{above}".');
  return null;
}

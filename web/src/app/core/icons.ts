import {
  cibBitcoin,
  cilAccountLogout,
  cilApplicationsSettings,
  cilBarChart,
  cilBell,
  cilBriefcase,
  cilCalculator,
  cilCash,
  cilChart,
  cilChartLine,
  cilChartPie,
  cilClock,
  cilCloudDownload,
  cilCloudUpload,
  cilCode,
  cilCopy,
  cilCreditCard,
  cilDescription,
  cilDiamond,
  cilDollar,
  cilDrop,
  cilEnvelopeOpen,
  cilGraph,
  cilGrid,
  cilHistory,
  cilLayers,
  cilList,
  cilLockLocked,
  cilLoopCircular,
  cilLowVision,
  cilMenu,
  cilMoney,
  cilMoon,
  cilNotes,
  cilPeople,
  cilPlus,
  cilReload,
  cilSearch,
  cilSettings,
  cilSpeedometer,
  cilStar,
  cilSun,
  cilSwapHorizontal,
  cilTags,
  cilTerminal,
  cilUser,
  cilWallet,
  cilWarning,
  cilX,
} from '@coreui/icons';

type IconData = string[];

// The icon set the UI registers at start-up; nothing else of the icon package lands in the bundle.
const ICON_SET: Record<string, IconData> = {
  cibBitcoin,
  // The crypto asset class names it as a line icon; the set has it as a brand icon only.
  cilBitcoin: cibBitcoin,
  cilAccountLogout,
  cilApplicationsSettings,
  cilBarChart,
  cilBell,
  cilBriefcase,
  cilCalculator,
  cilCash,
  cilChart,
  cilChartLine,
  cilChartPie,
  cilClock,
  cilCloudDownload,
  cilCloudUpload,
  cilCode,
  cilCopy,
  cilCreditCard,
  cilDescription,
  cilDiamond,
  cilDollar,
  cilDrop,
  cilEnvelopeOpen,
  cilGraph,
  cilGrid,
  cilHistory,
  cilLayers,
  cilList,
  cilLockLocked,
  cilLoopCircular,
  cilLowVision,
  cilMenu,
  cilMoney,
  cilMoon,
  cilNotes,
  cilPeople,
  cilPlus,
  cilReload,
  cilSearch,
  cilSettings,
  cilSpeedometer,
  cilStar,
  cilSun,
  cilSwapHorizontal,
  cilTags,
  cilTerminal,
  cilUser,
  cilWallet,
  cilWarning,
  cilX,
};

const registry = new Map<string, IconData>();

/** The start-up task that registers the icon set. */
export function registerIcons(): void {
  for (const [name, data] of Object.entries(ICON_SET)) registry.set(name, data);
}

/** "cil-chart-line" and "cilChartLine" both name the same icon. */
export function iconKey(name: string): string {
  return name.replace(/-([a-z])/g, (_m, c: string) => c.toUpperCase());
}

/** The SVG markup of a registered icon, or null. */
export function iconSvg(name: string): string | null {
  const data = registry.get(iconKey(name));
  if (!data) return null;
  const [viewBox, body] = data.length > 1 ? [data[0], data[1]] : ['0 0 512 512', data[0]];
  const box = viewBox.includes(' ') && viewBox.split(' ').length === 2 ? `0 0 ${viewBox}` : viewBox;
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="${box}" class="icon" role="img" aria-hidden="true">${body}</svg>`;
}

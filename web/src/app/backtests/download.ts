/** Saves a text as a UTF-8 file through the browser's download. */
export function saveTextFile(name: string, text: string): void {
  const blob = new Blob([text], { type: 'text/plain;charset=utf-8' });
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

export const fixed = (value: number | null | undefined, decimals = 2): string =>
  typeof value === 'number' && Number.isFinite(value) ? value.toFixed(decimals) : '—';

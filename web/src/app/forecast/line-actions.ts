/** A level that carries an edit button, and where its price sits on screen (null when off the scale). */
export interface LineAction {
  id: string;
  title: string;
  price: number;
}

/**
 * The "✎" buttons at the left edge of the chart, one per price line with an action. The chart
 * library draws price lines on its canvas, so the buttons are plain elements above it, moved to
 * their line's price on every animation frame.
 */
export class LineActionButtons {
  private readonly layer: HTMLDivElement;
  private buttons: { action: LineAction; element: HTMLButtonElement }[] = [];
  private frame = 0;

  constructor(
    host: HTMLElement,
    private readonly y: (price: number) => number | null,
    private readonly height: () => number,
    private readonly clicked: (id: string) => void,
  ) {
    this.layer = document.createElement('div');
    this.layer.className = 'line-actions';
    Object.assign(this.layer.style, { position: 'absolute', left: '4px', top: '0', width: '0', zIndex: '3' });
    host.appendChild(this.layer);
  }

  set(actions: readonly LineAction[]): void {
    for (const b of this.buttons) b.element.remove();
    this.buttons = actions.map((action) => {
      const element = document.createElement('button');
      element.type = 'button';
      element.textContent = '✎';
      element.title = action.title;
      element.setAttribute('aria-label', action.title);
      element.dataset['testid'] = 'line-action';
      element.dataset['action'] = action.id;
      element.dataset['price'] = String(action.price);
      Object.assign(element.style, {
        position: 'absolute',
        left: '0',
        transform: 'translateY(-50%)',
        font: '12px sans-serif',
        lineHeight: '16px',
        padding: '0 4px',
        border: '1px solid #475569',
        borderRadius: '3px',
        background: 'rgba(15, 23, 42, 0.85)',
        color: '#e2e8f0',
        cursor: 'pointer',
      });
      element.addEventListener('click', (event) => {
        event.stopPropagation();
        this.clicked(action.id);
      });
      this.layer.appendChild(element);
      return { action, element };
    });
    cancelAnimationFrame(this.frame);
    if (this.buttons.length) this.follow();
  }

  destroy(): void {
    cancelAnimationFrame(this.frame);
    this.layer.remove();
  }

  private follow(): void {
    const height = this.height();
    for (const { action, element } of this.buttons) {
      const y = this.y(action.price);
      const inside = y !== null && y >= 0 && y <= height;
      element.style.display = inside ? '' : 'none';
      if (inside) element.style.top = `${y}px`;
    }
    this.frame = requestAnimationFrame(() => this.follow());
  }
}

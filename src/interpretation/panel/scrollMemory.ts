// Where the reader was in each report: the reading area's offset and an anchor block (its index,
// the first 160 characters of its text and its offset from the area's top), for the 32 reports
// read last. Restoring puts the anchor back where it was when the report still begins the same.
import { RecentMap } from '../../core/util/recentMap';

export const SCROLL_POSITIONS = 32;
const ANCHOR_TEXT_LENGTH = 160;
const ANCHOR_MIN_GAP = 5;
export const BLOCK_SELECTOR = '[data-result-area] > *, [data-report-text] > .report-html > *';

interface Position {
  offset: number;
  index: number;
  text: string;
  top: number;
}

const anchorText = (block: Element) => (block.textContent ?? '').slice(0, ANCHOR_TEXT_LENGTH);

export class ScrollMemory {
  private readonly positions = new RecentMap<Position>(SCROLL_POSITIONS);
  private restoring = false;

  record(key: string, area: HTMLElement): void {
    if (this.restoring) return;
    const areaTop = area.getBoundingClientRect().top;
    const areaBottom = areaTop + area.clientHeight;
    const blocks = [...area.querySelectorAll(BLOCK_SELECTOR)];
    const index = blocks.findIndex((block) => {
      const rect = block.getBoundingClientRect();
      return rect.top >= areaTop + ANCHOR_MIN_GAP && rect.bottom <= areaBottom;
    });
    const block = blocks[index];
    this.positions.set(key, {
      offset: area.scrollTop,
      index,
      text: block ? anchorText(block) : '',
      top: block ? block.getBoundingClientRect().top - areaTop : 0,
    });
  }

  // Over two animation frames (the report may still be laying out), recording nothing meanwhile.
  restore(
    key: string,
    area: HTMLElement,
    frame: (callback: () => void) => void = requestAnimationFrame,
  ): void {
    const saved = this.positions.get(key);
    const apply = () => {
      area.scrollTop = saved?.offset ?? 0;
      if (!saved || saved.index < 0) return;
      const block = area.querySelectorAll(BLOCK_SELECTOR)[saved.index];
      if (!block || anchorText(block) !== saved.text) return;
      const top = block.getBoundingClientRect().top - area.getBoundingClientRect().top;
      area.scrollTop += top - saved.top;
    };
    this.restoring = true;
    apply();
    frame(() => {
      apply();
      frame(() => {
        apply();
        this.restoring = false;
      });
    });
  }
}

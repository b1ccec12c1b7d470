// The market screen's frame until the market panels arrive (loaded as its own module).
import type { JSX } from 'preact';
import { translate } from '../../core/language/language';
import { ScreenFrame } from '../../ui/ScreenFrame';
import type { MarketProps } from '../../core/shell/shellServices';

const SCENE_TITLES = { main: '市场', news: '重点快讯', calendar: '宏观日历' } as const;

export default function Market({ scene, shell }: MarketProps): JSX.Element {
  return (
    <ScreenFrame title={SCENE_TITLES[scene]}>
      <div class="screen-frame-actions">
        {scene === 'main' ? (
          <>
            <button type="button" class="qv-button" onClick={() => shell.openMarketChild('news')}>
              {translate('重点快讯')}
            </button>
            <button type="button" class="qv-button" onClick={() => shell.openMarketChild('calendar')}>
              {translate('宏观日历')}
            </button>
          </>
        ) : (
          <button type="button" class="qv-button" onClick={() => shell.marketBack()}>
            {translate('‹ 返回')}
          </button>
        )}
      </div>
    </ScreenFrame>
  );
}

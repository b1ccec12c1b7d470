// The favourite star of the coin-detail header. It reads the account's favourites when the coin
// changes, shows a change at once while it is sent, and puts the star back with a notice when the
// service refuses the newest change.
import type { JSX } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { dispatchAppEvent } from '../core/appEvents';
import { translate } from '../core/language/language';
import { loadFavouriteSymbols, setFavourite } from '../market/symbols/favouritesApi';
import { FavouriteToggles } from './favouriteToggle';

export const FAVOURITE_FAILED_TEXT = '收藏同步失败，请检查网络后重试';

const toggles = new FavouriteToggles(setFavourite);

export function FavouriteStar({ symbol }: { symbol: string }): JSX.Element {
  // null while the account's list has not been read.
  const [on, setOn] = useState<boolean | null>(null);
  const [busy, setBusy] = useState(false);
  const shown = useRef(symbol);
  shown.current = symbol;

  useEffect(() => {
    let current = true;
    setOn(null);
    setBusy(toggles.pending(symbol));
    const changeBefore = toggles.changeOf(symbol);
    loadFavouriteSymbols().then(
      (list) => {
        // A change made while the list was on its way is newer than the list.
        if (current && toggles.changeOf(symbol) === changeBefore) setOn(list.includes(symbol));
      },
      (error: unknown) => {
        if (current && toggles.changeOf(symbol) === changeBefore) setOn(false);
        console.warn('[favs] 读取收藏失败', error);
      },
    );
    return () => {
      current = false;
    };
  }, [symbol]);

  const press = () => {
    const next = !on;
    setOn(next);
    setBusy(true);
    void toggles.toggle(symbol, next).then((outcome) => {
      if (outcome === 'rolled-back') {
        console.warn('[favs] 收藏同步失败已回滚', symbol);
        dispatchAppEvent('qv:toast', translate(FAVOURITE_FAILED_TEXT));
      }
      // The screen may show another coin by now; its star is not this one.
      if (shown.current !== symbol) return;
      if (outcome === 'rolled-back') setOn(!next);
      if (!toggles.pending(symbol)) setBusy(false);
    });
  };

  return (
    <button
      type="button"
      class={on ? 'coin-screen-star is-on' : 'coin-screen-star'}
      aria-label={translate('收藏')}
      title={translate('收藏')}
      aria-pressed={on === true}
      aria-busy={busy}
      disabled={on === null}
      data-favourite-star
      onClick={press}
    >
      <svg viewBox="0 0 24 24" width="18" height="18" aria-hidden="true">
        <path d="M12 3.2l2.7 5.5 6 .9-4.4 4.2 1 6-5.3-2.8-5.3 2.8 1-6-4.4-4.2 6-.9z" />
      </svg>
    </button>
  );
}

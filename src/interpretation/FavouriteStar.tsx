// The favourite star of the coin-detail header: the account's one favourites list, read when the
// coin changes; a press shows at once (busy while it is sent), and the store puts it back with a
// notice when refused.
import type { JSX } from 'preact';
import { useEffect } from 'preact/hooks';
import { translate } from '../core/language/language';
import {
  favourites,
  favouritesReady,
  favouritesSending,
  loadFavourites,
  toggleFavourite,
} from '../core/settings/settingsStore';

export function FavouriteStar({ symbol }: { symbol: string }): JSX.Element {
  useEffect(() => {
    void loadFavourites();
  }, [symbol]);
  const on = favourites.value.includes(symbol);
  // Until the account's list is read the star cannot say whether the coin is a favourite.
  const ready = favouritesReady.value;
  return (
    <button
      type="button"
      class={on ? 'coin-screen-star is-on' : 'coin-screen-star'}
      aria-label={translate('收藏')}
      title={translate('收藏')}
      aria-pressed={on}
      aria-busy={!ready || favouritesSending.value.has(symbol)}
      disabled={!ready}
      data-favourite-star
      onClick={() => void toggleFavourite(symbol)}
    >
      <svg viewBox="0 0 24 24" width="18" height="18" aria-hidden="true">
        <path d="M12 3.2l2.7 5.5 6 .9-4.4 4.2 1 6-5.3-2.8-5.3 2.8 1-6-4.4-4.2 6-.9z" />
      </svg>
    </button>
  );
}

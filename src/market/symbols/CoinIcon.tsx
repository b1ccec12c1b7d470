// A coin's round badge: its letters on a colour of its own, with the best picture that loads on top.
import { useState } from 'preact/hooks';
import type { JSX } from 'preact';
import { iconCandidates } from './coinIcons';
import { baseOf } from './symbolRules';
import './symbols.css';

// The name the letters come from: 1000PEPE shows "PE", like PEPE.
export function badgeName(symbol: string): string {
  const name = baseOf(symbol).replace(/^\d+/, '');
  return name === '' ? '?' : name;
}

export function badgeLetters(symbol: string): string {
  return Array.from(badgeName(symbol)).slice(0, 2).join('');
}

export function badgeHue(symbol: string): number {
  let sum = 0;
  for (const char of badgeName(symbol)) sum += (char.codePointAt(0) ?? 0) * 7;
  return sum % 360;
}

export function badgeColour(symbol: string): string {
  return `hsl(${badgeHue(symbol)} 34% 48%)`;
}

interface CoinIconProps {
  symbol: string;
  size?: number;
  class?: string;
}

export function CoinIcon({ symbol, size = 28, class: className }: CoinIconProps): JSX.Element {
  // Addresses that failed in this badge; a new symbol starts over (the state is keyed by it).
  const [failed, setFailed] = useState<{ symbol: string; addresses: ReadonlySet<string> }>({
    symbol,
    addresses: new Set(),
  });
  const failedHere = failed.symbol === symbol ? failed.addresses : new Set<string>();
  const image = iconCandidates(symbol).find((address) => !failedHere.has(address));
  const onError = () => {
    if (image === undefined) return;
    setFailed({ symbol, addresses: new Set([...failedHere, image]) });
  };
  return (
    <span
      class={className ? `sym-coin-icon ${className}` : 'sym-coin-icon'}
      style={{
        width: `${size}px`,
        height: `${size}px`,
        background: badgeColour(symbol),
        fontSize: `${Math.round(size * 0.38)}px`,
      }}
      aria-hidden="true"
      data-symbol={symbol}
    >
      {badgeLetters(symbol)}
      {image !== undefined && (
        <img
          key={image}
          src={image}
          alt=""
          loading="lazy"
          decoding="async"
          referrerpolicy="no-referrer"
          draggable={false}
          onError={onError}
        />
      )}
    </span>
  );
}

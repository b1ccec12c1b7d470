// The wallet view's frame until wallet observation arrives (loaded as its own module).
import type { JSX } from 'preact';
import { ScreenFrame } from '../ui/ScreenFrame';
import type { WalletProps } from '../core/shell/shellServices';

export default function WalletObservation({ wallet }: WalletProps): JSX.Element {
  return (
    <ScreenFrame title="地址详情">
      <p class="screen-frame-mono">
        {wallet.platform} · {wallet.address}
      </p>
    </ScreenFrame>
  );
}

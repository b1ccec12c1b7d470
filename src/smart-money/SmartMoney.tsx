// The smart-money screen's frame until the feed arrives (loaded as its own module).
import type { JSX } from 'preact';
import { ScreenFrame } from '../ui/ScreenFrame';
import type { ScreenProps, SmartHandle } from '../core/shell/shellServices';

export default function SmartMoney(props: ScreenProps<SmartHandle>): JSX.Element {
  void props;
  return <ScreenFrame title="聪明钱" />;
}

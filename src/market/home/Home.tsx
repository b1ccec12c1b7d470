// The home screen's frame until the dashboard arrives.
import type { JSX } from 'preact';
import { ScreenFrame } from '../../ui/ScreenFrame';
import type { HomeProps } from '../../core/shell/shellServices';

export function Home(props: HomeProps): JSX.Element {
  void props;
  return <ScreenFrame title="首页" />;
}

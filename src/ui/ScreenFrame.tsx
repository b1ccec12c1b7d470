// A plain titled frame for a screen whose content is not there yet.
import type { ComponentChildren, JSX } from 'preact';
import { translate } from '../core/language/language';
import './screenFrame.css';

interface Props {
  title: string;
  note?: string;
  children?: ComponentChildren;
}

export function ScreenFrame({ title, note = '内容准备中', children }: Props): JSX.Element {
  return (
    <section class="screen-frame" aria-label={translate(title)}>
      <header class="screen-frame-head">
        <h2>{translate(title)}</h2>
        <p>{translate(note)}</p>
      </header>
      {children}
    </section>
  );
}

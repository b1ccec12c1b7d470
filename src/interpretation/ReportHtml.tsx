// Shows sanitised service HTML. A link in it never navigates the window: the click's default is
// always prevented here, and an https address goes on to the user's browser through the document's
// external-link handler (src/core/desktop/externalLinks.ts), which the desktop host installs.
import type { JSX } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';
import type { SanitisedHtml } from './reportSanitiser';
import './reportHtml.css';

interface Props {
  html: SanitisedHtml;
  class?: string;
}

function keepWindowInPlace(event: MouseEvent): void {
  if (event.target instanceof Element && event.target.closest('a, area')) event.preventDefault();
}

export function ReportHtml({ html, class: className }: Props): JSX.Element {
  const container = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    container.current?.replaceChildren(html.cloneFragment());
  }, [html]);
  return (
    <div
      ref={container}
      class={className ?? 'report-html'}
      onClick={keepWindowInPlace}
      onAuxClick={keepWindowInPlace}
    />
  );
}

// The interface's entry module.
import './ui/base.css';
import { render } from 'preact';
import { AppRoot } from './core/shell/AppRoot';
import { isDesktopHost } from './core/desktop/host';
import { installDesktopIntegration } from './core/desktop/desktopIntegration';

if (isDesktopHost()) {
  installDesktopIntegration();
}

// Under WebDriver automation only: lets the end-to-end tests and benchmarks reach the bridges.
declare global {
  interface Window {
    __qvAutomation?: { net(): Promise<typeof import('./core/net/automationHooks')> };
  }
}
if (isDesktopHost() && navigator.webdriver) {
  window.__qvAutomation = { net: () => import('./core/net/automationHooks') };
}

const mount = document.getElementById('app');
if (mount) render(<AppRoot />, mount);

// The interface's entry module.
import './ui/base.css';
import { isDesktopHost } from './core/desktop/host';
import { installDesktopIntegration } from './core/desktop/desktopIntegration';

if (isDesktopHost()) {
  installDesktopIntegration();
}

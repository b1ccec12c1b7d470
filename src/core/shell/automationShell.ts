// The shell as the end-to-end tests drive it (loaded only under WebDriver automation): its
// navigation, and a service write to hold the page busy.
export { request } from '../api/serviceClient';
export { currentNavigation } from './shellServices';

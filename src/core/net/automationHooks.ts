// The network bridges as the end-to-end tests and the bridge benchmark drive them. Loaded only
// when the page runs under WebDriver automation (the entry module checks), as its own chunk.
export { bridgeFetch } from './bridgeFetch';
export { withDeadline } from './deadline';
export { httpFetch } from './httpBridge';
export { serviceOrigin } from './serviceOrigin';
export { connectSocket } from './socket';

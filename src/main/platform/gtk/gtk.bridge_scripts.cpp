#include "gtk.bridge_scripts.h"

namespace qv::gtk {

// Requests, replies and events cross between the two worlds as DOM events whose detail is JSON
// text: primitive values are visible to both worlds, objects are not.
const char* const k_isolated_bridge_script = R"JS((() => {
  const handler = window.webkit.messageHandlers.qv;
  const parse = (text) => { try { return JSON.parse(text); } catch { return undefined; } };
  document.addEventListener('qv-host-request', (event) => {
    const request = parse(event.detail);
    if (!request || typeof request.id !== 'number' || typeof request.name !== 'string') return;
    const answer = (body) =>
      document.dispatchEvent(
        new CustomEvent('qv-host-reply', { detail: JSON.stringify({ id: request.id, ...body }) }),
      );
    handler.postMessage(JSON.stringify({ name: request.name, args: request.args ?? {} })).then(
      (value) => answer({ ok: true, value }),
      (error) => answer({ ok: false, error: String((error && error.message) || error) }),
    );
  });
  // Answers whether the page took the event (it has a listener for it).
  globalThis.__qvHostEmit = (text) =>
    !document.dispatchEvent(new CustomEvent('qv-host-event', { detail: text, cancelable: true }));
})();)JS";

const char* const k_page_bridge_script = R"JS((() => {
  if (window.__qvHost) return;
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;
  const parse = (text) => { try { return JSON.parse(text); } catch { return undefined; } };
  document.addEventListener('qv-host-reply', (event) => {
    const reply = parse(event.detail);
    const entry = reply && pending.get(reply.id);
    if (!entry) return;
    pending.delete(reply.id);
    if (reply.ok) entry.resolve(reply.value);
    else entry.reject(new Error(reply.error));
  });
  document.addEventListener('qv-host-event', (event) => {
    const message = parse(event.detail);
    const set = message && listeners.get(message.event);
    if (!set || set.size === 0) return;
    event.preventDefault();
    for (const callback of [...set]) {
      try {
        callback(message.payload);
      } catch (error) {
        console.warn('[desktop] host event listener failed', error);
      }
    }
  });
  const host = Object.freeze({
    invoke(name, args) {
      return new Promise((resolve, reject) => {
        const id = nextId++;
        pending.set(id, { resolve, reject });
        document.dispatchEvent(
          new CustomEvent('qv-host-request', { detail: JSON.stringify({ id, name: String(name), args: args ?? {} }) }),
        );
      });
    },
    listen(name, callback) {
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name).add(callback);
      return () => listeners.get(name).delete(callback);
    },
  });
  Object.defineProperty(window, '__qvHost', { value: host, writable: false, configurable: false });
})();)JS";

}  // namespace qv::gtk

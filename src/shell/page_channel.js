// Every frame's end of the channel to the program, the same on both engines: __shell_ipc(key) posts
// the request to the top window and waits for the reply the top window posts back. Each engine's
// binding adds a script of its own that carries the top window's requests to the program.
(() => {
  'use strict';
  const top = window.top;
  const pending = new Map();
  let last_id = 0;
  window.addEventListener('message', (event) => {
    const data = event.data;
    if (event.source !== top || data === null || typeof data !== 'object' || data.nest_ipc !== 'reply') return;
    const entry = pending.get(data.id);
    if (!entry) return;
    pending.delete(data.id);
    if (data.ok === true) entry.resolve(data.value);
    else entry.reject(String(data.error));
  });
  // No command this shell answers takes arguments, so they never leave the page.
  Object.defineProperty(window, '__shell_ipc', {
    value: function __shell_ipc(key, args) {
      return new Promise((resolve, reject) => {
        if (typeof key !== 'string') return reject('Command key must be a string');
        const id = ++last_id;
        pending.set(id, {resolve, reject});
        top.postMessage({nest_ipc: 'request', id, key}, '*');
      });
    },
    writable: false, configurable: false, enumerable: false,
  });
})();

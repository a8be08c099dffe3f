// The top window's part of the channel on WebView2, injected after page_channel.js: forwards every
// frame's request to the program as "<id>\n<1 if the top window itself asks, else 0>\n<key>" and
// posts the program's answer back to the window that asked, under that window's own request id.
(() => {
  'use strict';
  if (window !== window.top || !window.chrome || !window.chrome.webview) return;
  const host = window.chrome.webview;
  const asked = new Map();
  let last_host_id = 0;
  window.addEventListener('message', (event) => {
    const data = event.data;
    const source = event.source;
    if (data === null || typeof data !== 'object' || data.nest_ipc !== 'request' || !source) return;
    const host_id = ++last_host_id;
    // Only the document that asked may read the answer, even if its frame has moved on.
    const target = event.origin && event.origin !== 'null' ? event.origin : '*';
    asked.set(host_id, {source, target, id: data.id});
    host.postMessage(host_id + '\n' + (source === window ? '1' : '0') + '\n' + String(data.key));
  });
  host.addEventListener('message', (event) => {
    const reply = event.data;
    if (reply === null || typeof reply !== 'object') return;
    const entry = asked.get(reply.id);
    if (!entry) return;
    asked.delete(reply.id);
    try {
      entry.source.postMessage({nest_ipc: 'reply', id: entry.id, ok: reply.ok === true, value: reply.value,
                                error: reply.error}, entry.target);
    } catch (_) {}
  });
})();

// The Windows program's page channel script, run in Chromium on a page with a same-origin and a
// cross-origin frame, with a recording stand-in for WebView2's window.chrome.webview in every frame.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';
import { WEBVIEW_STAND_IN, set_up_page_tests, until } from './support.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const source = (file) => fs.readFileSync(path.join(here, '../../src/shell', file), 'utf8');
// What the Windows binding injects into every document: the frames' part, then the top window's.
const PROGRAM_SCRIPT = source('page_channel.js') + source('windows/webview2/top_window_channel.js');

// Records every settled request and every reply-shaped message a document receives.
const RECORDER = `(() => {
  window.settled = [];
  window.replies_seen = [];
  window.ask = (key, args) => __shell_ipc(key, args).then(
    (value) => { settled.push({ key, ok: true, value }); },
    (error) => { settled.push({ key, ok: false, error }); });
  addEventListener('message', (event) => {
    if (event.data && event.data.nest_ipc === 'reply') replies_seen.push(event.data);
  });
})();`;

// The file's own server: a top page with a frame of its origin and one of another (localhost for
// 127.0.0.1), and what those frames load.
const setup = set_up_page_tests({
  serve: (req, res) => {
    const frames = '<iframe name="same" src="/frame.html"></iframe>' +
                   `<iframe name="cross" src="http://localhost:${setup.port}/frame.html"></iframe>`;
    const pages = { '/top.html': frames, '/frame.html': 'frame', '/moved.html': 'moved' };
    if (!(req.url in pages)) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end(`<!doctype html><title>${req.url}</title><body>${pages[req.url]}`);
  },
});

// The top page with its two frames loaded, each with the stub, the program's script and a recorder.
async function open(t) {
  const { page, errors } = await setup.open_page(t);
  await page.addInitScript({ content: WEBVIEW_STAND_IN + PROGRAM_SCRIPT + RECORDER });
  await page.goto(`${setup.origin}/top.html`, { waitUntil: 'load' });
  const frames = { top: page.mainFrame(), same: page.frame('same'), cross: page.frame('cross') };
  assert.ok(frames.same && frames.cross, 'both frames loaded');
  return { page, frames, errors };
}

const sent = (frame) => frame.evaluate(() => [...host_stub.sent]);
const outcomes = (frame) => frame.evaluate(() => [...settled]);
const answer = (frames, data) => frames.top.evaluate((d) => host_stub.answer(d), data);

// Requests from different frames reach the top in no set order: each waits for the host to have it.
async function ask(frames, frame, key, args) {
  const before = (await sent(frames.top)).length;
  await frame.evaluate(([k, a]) => { ask(k, a); }, [key, args]);
  await until(frames.top, (n) => host_stub.sent.length > n, before, `the request for ${key} at the host`);
}

test('every frame asks through the top window, which alone posts to the host and says who asked', async (t) => {
  const { frames, errors } = await open(t);
  const table = [
    { frame: 'top', key: 'window.title', flag: '1' },
    { frame: 'same', key: 'app.version', flag: '0' },
    { frame: 'cross', key: 'window.size', flag: '0' },
  ];
  for (const { frame, key } of table) await ask(frames, frames[frame], key, { secret: 'stays in the page' });
  // Host ids count the top window's requests; the arguments never leave the page.
  assert.deepEqual(await sent(frames.top), table.map(({ key, flag }, i) => `${i + 1}\n${flag}\n${key}`));
  for (const name of ['same', 'cross']) assert.deepEqual(await sent(frames[name]), [], `${name} frame's own host object`);
  assert.deepEqual(errors, []);
});

test('each answer reaches only the frame that asked, under that frame\'s own request id', async (t) => {
  const { frames, errors } = await open(t);
  // Every frame's first request has id 1 in that frame; the host ids tell them apart.
  for (const [name, key] of [['top', 'a'], ['same', 'b'], ['cross', 'c']]) await ask(frames, frames[name], key);

  const steps = [
    { data: { id: 3, ok: true, value: { width: 1280, height: 840 } }, frame: 'cross',
      outcome: { key: 'c', ok: true, value: { width: 1280, height: 840 } } },
    { data: { id: 1, ok: false, error: 'Not allowed' }, frame: 'top', outcome: { key: 'a', ok: false, error: 'Not allowed' } },
    // Only a true "ok" resolves.
    { data: { id: 2, ok: 'yes', value: 'x', error: 'Malformed' }, frame: 'same',
      outcome: { key: 'b', ok: false, error: 'Malformed' } },
  ];
  const expected = { top: [], same: [], cross: [] };
  for (const { data, frame, outcome } of steps) {
    await answer(frames, data);
    expected[frame].push(outcome);
    await until(frames[frame], (n) => settled.length >= n, expected[frame].length, `the answer in ${frame}`);
    for (const name of Object.keys(frames)) assert.deepEqual(await outcomes(frames[name]), expected[name], name);
  }
  // A last message from the top to every frame, behind any reply that went astray.
  await frames.top.evaluate(() => {
    for (const target of [window, frames.same, frames.cross]) target.postMessage({ nest_ipc: 'reply', id: 'last' }, '*');
  });
  for (const [name, frame] of Object.entries(frames)) {
    await until(frame, () => replies_seen.some((r) => r.id === 'last'), undefined, `the last message in ${name}`);
    assert.equal(await frame.evaluate(() => replies_seen.length - 1), expected[name].length, `replies seen by ${name}`);
  }
  assert.deepEqual(errors, []);
});

test('answers the host never asked for, or already gave, are dropped without an error', async (t) => {
  const { frames, errors } = await open(t);
  await ask(frames, frames.same, 'a');
  for (const data of [{ id: 2, ok: true, value: 'unknown id' }, { id: '1', ok: true, value: 'id as text' }, { ok: true },
                      null, 'text', 1])
    await answer(frames, data);
  await answer(frames, { id: 1, ok: true, value: 'first' });
  await answer(frames, { id: 1, ok: true, value: 'again' });
  await until(frames.same, () => settled.length > 0, undefined, 'the answer');
  // A later request's answer arrives behind anything still on its way.
  await ask(frames, frames.same, 'b');
  await answer(frames, { id: 2, ok: true, value: 'second' });
  await until(frames.same, () => settled.length > 1, undefined, 'the second answer');
  assert.deepEqual(await outcomes(frames.same), [{ key: 'a', ok: true, value: 'first' }, { key: 'b', ok: true, value: 'second' }]);
  assert.deepEqual(await frames.same.evaluate(() => replies_seen.map((r) => r.id)), [1, 2]);
  assert.deepEqual(errors, []);
});

test('a frame takes replies only from the top window; only the top window forwards, and only requests',
     async (t) => {
  const { frames, errors } = await open(t);
  await ask(frames, frames.same, 'a');
  // The cross-origin frame forges the reply the same-origin frame waits for.
  await frames.cross.evaluate(() => {
    parent.frames.same.postMessage({ nest_ipc: 'reply', id: 1, ok: true, value: 'forged' }, '*');
  });
  await until(frames.same, () => replies_seen.length > 0, undefined, 'the forged reply');
  assert.deepEqual(await outcomes(frames.same), []);
  // Junk for the top, then a real request behind it from the same frame.
  await frames.cross.evaluate(() => {
    for (const junk of [{ nest_ipc: 'reply', id: 1, ok: true }, { id: 1, key: 'k' }, 'request', null])
      top.postMessage(junk, '*');
  });
  await ask(frames, frames.cross, 'after the junk');
  // A frame's own window is no way to the host, even where the engine gives frames a host object.
  for (const name of ['same', 'cross']) {
    await frames[name].evaluate(() => new Promise((resolve) => {
      postMessage({ nest_ipc: 'request', id: 9, key: 'as if from the top' }, '*');
      addEventListener('message', (event) => { if (event.data === 'behind it') resolve(); });
      postMessage('behind it', '*');
    }));
    assert.deepEqual(await sent(frames[name]), [], name);
  }
  await answer(frames, { id: 1, ok: true, value: 'real' });
  await until(frames.same, () => settled.length > 0, undefined, 'the answer');
  assert.deepEqual(await outcomes(frames.same), [{ key: 'a', ok: true, value: 'real' }]);
  assert.deepEqual(await sent(frames.top), ['1\n0\na', '2\n0\nafter the junk']);
  assert.deepEqual(errors, []);
});

test('a frame that moved to another origin does not get the answer meant for the document that asked',
     async (t) => {
  const { page, frames, errors } = await open(t);
  await ask(frames, frames.cross, 'asked before moving');
  // Same frame, now a document of the top's origin.
  const address = `${setup.origin}/moved.html`;
  const loaded = page.waitForEvent('framenavigated', { predicate: (frame) => frame.url() === address });
  await frames.top.evaluate((url) => { document.querySelector('iframe[name=cross]').src = url; }, address);
  const moved = await loaded;
  await moved.waitForLoadState('load');
  await ask(frames, moved, 'asked after moving');
  await answer(frames, { id: 1, ok: true, value: 'for the old document' });
  await answer(frames, { id: 2, ok: true, value: 'for the new document' });
  await until(moved, () => settled.length > 0, undefined, 'the new document\'s answer');
  assert.deepEqual(await moved.evaluate(() => replies_seen.map((r) => r.value)), ['for the new document']);
  assert.deepEqual(errors, []);
});

test('the entry point is in every frame, cannot be replaced, and refuses a key that is not text', async (t) => {
  const { frames, errors } = await open(t);
  for (const [name, frame] of Object.entries(frames)) {
    const seen = await frame.evaluate(async () => {
      const original = window.__shell_ipc;
      try {
        window.__shell_ipc = () => 'replaced';
      } catch (_) {}
      let redefined = true;
      try {
        Object.defineProperty(window, '__shell_ipc', { value: () => 'redefined' });
      } catch (_) {
        redefined = false;
      }
      let refusal;
      await __shell_ipc(42).catch((error) => { refusal = error; });
      return { kept: window.__shell_ipc === original, redefined, listed: Object.keys(window).includes('__shell_ipc'),
               refusal };
    });
    assert.deepEqual(seen, { kept: true, redefined: false, listed: false, refusal: 'Command key must be a string' }, name);
  }
  assert.deepEqual(await sent(frames.top), [], 'nothing reaches the host for a refused key');
  assert.deepEqual(errors, []);
});

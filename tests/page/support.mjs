// Fixtures for the page tests: Debian's Chromium through playwright-core, a loopback server for the
// start page (standing in for the local content origin) and another for the station.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, beforeEach } from 'node:test';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const START_PAGE = process.env.ZELMORA_START_PAGE || path.join(here, '../../ui/index.html');
// The build writes the project's version into the page.
export const PROGRAM_VERSION = process.env.ZELMORA_VERSION ||
  fs.readFileSync(path.join(here, '../../CMakeLists.txt'), 'utf8').match(/project\(\w+ VERSION ([0-9.]+)/)[1];
const LOGO = process.env.ZELMORA_LOGO || path.join(here, '../../ui/logo.png');
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';

export const VIEWPORT = { width: 1280, height: 840 };  // the main window's inner size
export const PLAYER_BACKGROUND = [0x11, 0x22, 0x33];

function listen(handler) {
  const server = http.createServer(handler);
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function origin_of(server) {
  return `http://127.0.0.1:${server.address().port}`;
}

// The station: answers the probe and serves a player page; records every request.
async function start_station() {
  const station = { requests: [] };
  station.server = await listen((req, res) => {
    station.requests.push({ method: req.method, url: req.url, headers: req.headers });
    if (req.url === '/api/health') {
      res.writeHead(200, { 'content-type': 'text/plain' });
      res.end('ok');
    } else if (req.url.startsWith('/?')) {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.end('<!doctype html><title>Station player</title><body style="margin:0;background:#112233">' +
              '<button id="playBtn">Play</button>');
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  station.origin = origin_of(station.server);
  station.health = `${station.origin}/api/health`;
  station.player = `${station.origin}/?app=desktop`;
  station.count = (url) => station.requests.filter((r) => r.url === url).length;
  return station;
}

// The start page as the build renders it, with the station origin and the version substituted, plus
// its logo.
async function start_page_server(station_origin) {
  const html = fs.readFileSync(START_PAGE, 'utf8')
    .replaceAll('@STATION_ORIGIN@', station_origin)
    .replaceAll('@PROJECT_VERSION@', PROGRAM_VERSION);
  const logo = fs.readFileSync(LOGO);
  const pages = { requests: [] };
  pages.server = await listen((req, res) => {
    pages.requests.push(req.url);
    if (req.url === '/index.html') {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.end(html);
    } else if (req.url === '/logo.png') {
      res.writeHead(200, { 'content-type': 'image/png' });
      res.end(logo);
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  pages.url = `${origin_of(pages.server)}/index.html`;
  return pages;
}

function launch_browser() {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
           '--disable-sync', '--no-first-run'],
  });
}

// What a test file shares, started before its first test and closed after its last: the browser;
// with `station`, the station stand-in and the start page's server (`station` and `pages`, their
// records emptied for each test); with `serve`, a loopback server of the file's own answered by
// that handler (`server`, its `origin` and `port`). The returned object's `station` and `pages` can
// be taken apart at once; they and the other fields are filled in before the file's first test.
// `open_page(t, context options)` gives a test a page in a fresh context, closed after the test,
// and the page's errors as they come.
export function set_up_page_tests({ station = false, serve } = {}) {
  const setup = { station: {}, pages: {} };
  before(async () => {
    if (station) {
      Object.assign(setup.station, await start_station());
      Object.assign(setup.pages, await start_page_server(setup.station.origin));
    }
    if (serve) {
      setup.server = await listen(serve);
      setup.origin = origin_of(setup.server);
      setup.port = setup.server.address().port;
    }
    setup.browser = await launch_browser();
  });
  after(async () => {
    await setup.browser?.close();
    for (const server of [setup.station.server, setup.pages.server, setup.server]) server?.close();
  });
  if (station) {
    beforeEach(() => {
      setup.station.requests.length = 0;
      setup.pages.requests.length = 0;
    });
  }
  setup.open_page = async (t, options = {}) => {
    const context = await setup.browser.newContext(options);
    t.after(() => context.close());
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    return { page, context, errors };
  };
  return setup;
}

// Stands in for WebView2's host object in a page: records what the page posts and delivers the
// program's answers to the page's listeners, as PostWebMessageAsJson does (data is the parsed object).
export const WEBVIEW_STAND_IN = `(() => {
  const listeners = [];
  const sent = [];
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage(message) { sent.push(message); },
    addEventListener(type, listener) { if (type === 'message') listeners.push(listener); },
  };
  window.host_stub = { sent, answer(data) { for (const listener of listeners) listener({ data }); } };
})();`;

// Requests the test answers itself, in arrival order.
export class HeldRequests {
  constructor() {
    this.queue = [];
    this.waiters = [];
    this.total = 0;
  }

  hold = (route) => {
    this.total += 1;
    const waiter = this.waiters.shift();
    if (waiter) waiter(route);
    else this.queue.push(route);
  };

  next(timeout = 10000) {
    if (this.queue.length) return Promise.resolve(this.queue.shift());
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('no probe request arrived')), timeout);
      this.waiters.push((route) => {
        clearTimeout(timer);
        resolve(route);
      });
    });
  }
}

// Polls a page function from outside (the page's own timers are under the test's clock).
export async function until(page, fn, arg, what, timeout = 10000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await page.evaluate(fn, arg);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

// "checking" or "failed" when the elements agree with one of the page's states; otherwise what they show.
export function page_state(page) {
  return page.evaluate(() => {
    const shown = (id) => getComputedStyle(document.getElementById(id)).display !== 'none';
    const seen = { spin: shown('spin'), msg: shown('msg'), retry: shown('retry') };
    if (seen.spin && !seen.msg && !seen.retry) return 'checking';
    if (!seen.spin && seen.msg && seen.retry) return 'failed';
    return JSON.stringify(seen);
  });
}

export async function wait_state(page, state) {
  const deadline = Date.now() + 10000;
  let last;
  while ((last = await page_state(page)) !== state) {
    if (Date.now() > deadline) throw new Error(`the page stayed in ${last}, expected ${state}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

// Lets a settled probe reach the page's handlers: a real macrotask in the page after the response
// has finished loading (the page's clock is paused, so its own timers cannot serve).
export async function settle(page) {
  await page.evaluate(() => new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(0);
  }));
  await new Promise((r) => setTimeout(r, 200));
  await page.evaluate(() => 0);
}

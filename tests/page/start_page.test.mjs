// The start page's rules in Chromium, with the page's clock under the test's control and the probe
// answered, failed or held by the test.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { decode_png } from './png.mjs';
import {
  HeldRequests, PLAYER_BACKGROUND, PROGRAM_VERSION, VIEWPORT, page_state, set_up_page_tests, settle, until, wait_state,
} from './support.mjs';

const LIMIT_MS = 12000;
const T0 = Date.UTC(2025, 0, 1);

const { station, pages, open_page } = set_up_page_tests({ station: true });

// Opens the start page with the clock paused. Unless hold is false, probes wait for the test.
async function open(t, { hold = true, reducedMotion = 'no-preference', prepare } = {}) {
  const { page, context } = await open_page(t, { viewport: VIEWPORT, reducedMotion });
  await page.clock.install({ time: T0 });
  await page.clock.pauseAt(T0 + 1000);
  if (prepare) await prepare(page);
  const probes = new HeldRequests();
  if (hold) await page.route(station.health, probes.hold);
  const navigations = [];
  page.on('framenavigated', (frame) => {
    if (frame === page.mainFrame()) navigations.push(frame.url());
  });
  await page.goto(pages.url);
  return { page, context, probes, navigations };
}

const answer = (route, status = 200) => route.fulfill({ status, contentType: 'text/plain', body: 'ok' });
const refuse = (route) => route.abort('connectionrefused');
const settle_probe = { answer, error: refuse };

async function fail_by_timer(page) {
  await page.clock.runFor(LIMIT_MS - 1);
  assert.equal(await page_state(page), 'checking');
  await page.clock.runFor(1);
  assert.equal(await page_state(page), 'failed');
}

const focused_id = (page) => page.evaluate(() => document.activeElement?.id || document.activeElement?.tagName);

test('texts and elements in document order; [hidden] beats any author rule', async (t) => {
  const { page } = await open(t);
  const seen = await page.evaluate(() => {
    const text = (el) => el.textContent.trim();
    const wrap = document.querySelector('.wrap');
    return {
      lang: document.documentElement.lang,
      charset: document.characterSet,
      viewport: document.querySelector('meta[name=viewport]').content,
      title: document.title,
      order: [...wrap.children].map((el) => el.id || el.tagName.toLowerCase()),
      logo: [wrap.children[0].getAttribute('src'), wrap.children[0].getAttribute('alt')],
      heading: [document.querySelector('h1').textContent, text(document.querySelector('h1 > span'))],
      tagline: text(document.querySelector('h1 + p')),
      spinner: [spin.getAttribute('role'), spin.getAttribute('aria-label'), spin.childNodes.length],
      message: [...msg.children].map(text),
      retry: [retry.type, text(retry)],
      version: [...document.body.children].filter((el) => !el.contains(spin) && el.tagName !== 'SCRIPT')
        .map(text),
    };
  });
  const { tagline, ...rest } = seen;
  assert.deepEqual(rest, {
    lang: 'en',
    charset: 'UTF-8',
    viewport: 'width=device-width, initial-scale=1',
    title: 'Radio Zelmora · رادیو زلمورا',
    order: ['img', 'div', 'spin', 'msg', 'retry'],
    logo: ['logo.png', ''],
    heading: ['RADIO ZELMORA', 'ZELMORA'],
    spinner: ['status', 'Connecting', 0],
    message: ['No internet connection. Check your connection and try again.',
              'اینترنت وصل نیست. اتصال را بررسی کنید و دوباره امتحان کنید.'],
    retry: ['button', 'Try again · دوباره امتحان کن'],
    version: [`Version ${PROGRAM_VERSION}`],
  });
  assert.ok(tagline.startsWith('رادیو زلمورا · ') && tagline.length > 'رادیو زلمورا · '.length, tagline);

  await page.addStyleTag({ content: '#msg, #retry { display: block }' });
  assert.equal(await page_state(page), 'checking');
});

test('an answer before the timer hands off to the player; the probe is no-cors and uncached', async (t) => {
  const { page } = await open(t, { hold: false });
  await page.waitForURL(station.player);
  const seen = station.requests.filter((r) => r.url !== '/favicon.ico');
  assert.deepEqual(seen.map((r) => `${r.method} ${r.url}`), ['GET /api/health', 'GET /?app=desktop']);
  const probe = seen[0].headers;
  assert.equal(probe['sec-fetch-mode'], 'no-cors');
  // What Chromium sends for cache "no-store": the request bypasses every cache on the way.
  assert.equal(probe['cache-control'], 'no-cache');
  assert.equal(probe.pragma, 'no-cache');
});

test('Back after the hand-off never shows the start page', async (t) => {
  const { page, probes } = await open(t);
  const entries = await page.evaluate(() => history.length);
  // Answered after the page has loaded, when a plain navigation would add an entry.
  await answer(await probes.next());
  await page.waitForURL(station.player);
  assert.equal(await page.evaluate(() => history.length), entries, 'the player took the start page\'s entry');
  await page.goBack();
  assert.notEqual(page.url(), pages.url);
  assert.equal(pages.requests.filter((url) => url === '/index.html').length, 1);
});

for (const status of [404, 500]) {
  test(`a ${status} answer still hands off`, async (t) => {
    const { page, probes } = await open(t);
    await answer(await probes.next(), status);
    await page.waitForURL(station.player);
  });
}

for (const outcome of ['answer', 'error']) {
  test(`the timer decides when it comes first; a late ${outcome} changes nothing`, async (t) => {
    const { page, probes, navigations } = await open(t);
    const probe = await probes.next();
    await fail_by_timer(page);
    assert.equal(await focused_id(page), 'retry');
    // Move the focus away: a second failure step would bring it back.
    await page.evaluate(() => document.activeElement.blur());
    await settle_probe[outcome](probe);
    await settle(page);
    assert.equal(await page_state(page), 'failed');
    assert.equal(await focused_id(page), 'BODY');
    assert.deepEqual(navigations, [pages.url]);
    assert.equal(station.count('/?app=desktop'), 0);
  });
}

test('a probe error fails at once and cancels the timer', async (t) => {
  // Counts the page's pending timers (on top of the test's clock).
  const prepare = (page) => page.addInitScript(() => {
    const pending = new Set();
    const set = window.setTimeout, clear = window.clearTimeout;
    window.setTimeout = function (fn, ms, ...rest) {
      const id = set.call(window, (...a) => { pending.delete(id); fn(...a); }, ms, ...rest);
      pending.add(id);
      return id;
    };
    window.clearTimeout = (id) => { pending.delete(id); clear.call(window, id); };
    window.pendingTimers = () => pending.size;
  });
  const { page, probes } = await open(t, { prepare });
  assert.equal(await page.evaluate(() => pendingTimers()), 1);
  await refuse(await probes.next());
  await wait_state(page, 'failed');  // with the clock standing still
  assert.equal(await page.evaluate(() => pendingTimers()), 0);
  assert.equal(await focused_id(page), 'retry');
});

for (const outcome of ['answer', 'error']) {
  test(`a retry while an earlier attempt is pending ignores that attempt's late ${outcome}`, async (t) => {
    const { page, probes } = await open(t);
    const first = await probes.next();
    await fail_by_timer(page);
    await page.click('#retry');
    await probes.next();  // the retry's own probe, left unanswered
    assert.equal(await page_state(page), 'checking');

    await settle_probe[outcome](first);
    await settle(page);
    assert.equal(await page_state(page), 'checking');
    assert.equal(station.count('/?app=desktop'), 0);

    // The new attempt runs on its own timer, started by the retry; only it decides from now on.
    await fail_by_timer(page);
    await page.click('#retry');
    await answer(await probes.next());
    await page.waitForURL(station.player);
    assert.equal(station.count('/?app=desktop'), 1);
  });
}

test('"online" is ignored while checking and starts an attempt when failed', async (t) => {
  const { page, context, probes } = await open(t);
  await page.evaluate(() => {
    window.onlineEvents = 0;
    addEventListener('online', () => { window.onlineEvents += 1; });
  });
  const online_event = async (count) => {
    await context.setOffline(true);
    await context.setOffline(false);
    await until(page, (n) => window.onlineEvents >= n, count, `"online" event ${count}`);
  };
  const first = await probes.next();

  await online_event(1);
  await settle(page);
  assert.equal(probes.total, 1);
  assert.equal(await page_state(page), 'checking');

  await refuse(first);
  await wait_state(page, 'failed');
  await online_event(2);
  const second = await probes.next();
  assert.equal(await page_state(page), 'checking');
  await answer(second);
  await page.waitForURL(station.player);
});

for (const key of ['Enter', 'Space']) {
  test(`after a failure the retry button has the focus, so ${key} retries`, async (t) => {
    const { page, probes } = await open(t);
    await refuse(await probes.next());
    await wait_state(page, 'failed');
    assert.equal(await focused_id(page), 'retry');
    await page.keyboard.press(key);
    await probes.next();
    assert.equal(await page_state(page), 'checking');
  });
}

// --- screenshots -----------------------------------------------------------------------------

const ACCENT = [0xe5, 0x25, 0x2a];
const near = (a, b, tolerance) => a.every((v, i) => Math.abs(v - b[i]) <= tolerance);

async function screenshot(page) {
  return decode_png(await page.screenshot({ animations: 'disabled' }));
}

// The element's layout box, before any transform (the spinner turns).
async function box(page, selector) {
  const b = await page.locator(selector).evaluate((el) => {
    if (!el.offsetParent && getComputedStyle(el).position !== 'fixed') return null;
    const r = el.getBoundingClientRect();
    const cx = r.x + r.width / 2, cy = r.y + r.height / 2;
    return { x: cx - el.offsetWidth / 2, y: cy - el.offsetHeight / 2, width: el.offsetWidth, height: el.offsetHeight };
  });
  assert.ok(b, `${selector} is laid out`);
  return b;
}

// How many pixels inside the box are close to the colour.
function count(image, b, colour, tolerance = 4) {
  let n = 0;
  for (let y = Math.floor(b.y); y < Math.ceil(b.y + b.height); y++)
    for (let x = Math.floor(b.x); x < Math.ceil(b.x + b.width); x++)
      if (near(image.pixel(x, y), colour, tolerance)) n += 1;
  return n;
}

// The fullest-coverage pixel of text drawn in one colour on black: the colour itself.
function brightest(image, b) {
  let best = [0, 0, 0];
  for (let y = Math.floor(b.y); y < Math.ceil(b.y + b.height); y++)
    for (let x = Math.floor(b.x); x < Math.ceil(b.x + b.width); x++) {
      const p = image.pixel(x, y);
      if (p[0] + p[1] + p[2] > best[0] + best[1] + best[2]) best = p;
    }
  return best;
}

function count_outside(image, boxes, colour) {
  const inside = (x, y) => boxes.some((b) => x >= b.x - 1 && x <= b.x + b.width + 1 && y >= b.y - 1 &&
                                             y <= b.y + b.height + 1);
  let n = 0;
  for (let y = 0; y < image.height; y++)
    for (let x = 0; x < image.width; x++)
      if (!inside(x, y) && near(image.pixel(x, y), colour, 16)) n += 1;
  return n;
}

function assert_black_page(image) {
  for (const [x, y] of [[2, 2], [1277, 2], [2, 837], [1277, 837], [640, 20], [20, 420]])
    assert.deepEqual(image.pixel(x, y), [0, 0, 0], `background at ${x},${y}`);
}

async function assert_version_line(page, image) {
  const line = await box(page, '.ver');
  assert.equal(line.x, 0);
  assert.equal(line.width, VIEWPORT.width);
  assert.equal(line.y + line.height, VIEWPORT.height - 16);
  const text = { x: 0, y: line.y, width: 200, height: line.height };
  assert.deepEqual(brightest(image, text), [0x6b, 0x65, 0x60], 'the version line in #6B6560, left-aligned');
}

test('the three states on screen: checking, failed, handed off', async (t) => {
  const { page, probes } = await open(t);
  const probe = await probes.next();

  // Checking: black page, red word and spinner arc, grey track, version line, no message or button.
  let image = await screenshot(page);
  assert_black_page(image);
  const logo = await box(page, '.logo');
  assert.deepEqual([logo.x + logo.width / 2, logo.width, logo.height], [640, 120, 120]);
  assert.ok(count(image, logo, [0, 0, 0], 24) < logo.width * logo.height * 0.9, 'the logo is drawn');
  const word = await box(page, 'h1 span');
  assert.deepEqual(brightest(image, word), ACCENT, 'ZELMORA in the accent red');
  const heading = await box(page, 'h1');
  assert.deepEqual(brightest(image, { ...heading, width: word.x - heading.x }), [0xf2, 0xee, 0xe9], 'RADIO');
  assert.deepEqual(brightest(image, await box(page, 'h1 + p')), [0xa9, 0xa2, 0x9b], 'the Persian line');
  const spin = await box(page, '#spin');
  const cx = spin.x + spin.width / 2;
  assert.deepEqual(image.pixel(cx, spin.y + 1), ACCENT, 'top arc');
  assert.ok(near(image.pixel(cx, spin.y + spin.height - 2), [36, 36, 35], 3), 'the track, #F2EEE9 at 15 %');
  assert.deepEqual(image.pixel(cx, spin.y + spin.height / 2), [0, 0, 0]);
  await assert_version_line(page, image);
  assert.equal(count_outside(image, [logo, word, spin], ACCENT), 0, 'no red elsewhere');

  // Failed: the spinner gives way to the grey message and the red button with white text.
  await refuse(probe);
  await wait_state(page, 'failed');
  image = await screenshot(page);
  assert_black_page(image);
  const button = await box(page, '#retry');
  assert.equal(button.height, 44);
  for (const [x, y] of [[button.x + 3, button.y + 3], [button.x + button.width - 4, button.y + button.height - 4]])
    assert.deepEqual(image.pixel(x, y), ACCENT, `button background at ${x},${y}`);
  assert.ok(count(image, button, [255, 255, 255], 30) > 30, 'white label');
  const message = await box(page, '#msg');
  assert.deepEqual(brightest(image, message), [0xa9, 0xa2, 0x9b], 'the message');
  await assert_version_line(page, image);
  const moved = await Promise.all(['.logo', 'h1 span'].map((selector) => box(page, selector)));
  assert.equal(count_outside(image, [...moved, button], ACCENT), 0, 'no spinner left');

  // Handed off: the player page fills the window.
  await page.click('#retry');
  await answer(await probes.next());
  await page.waitForURL(station.player);
  image = await screenshot(page);
  for (const [x, y] of [[1277, 2], [1277, 837], [640, 600]]) assert.deepEqual(image.pixel(x, y), PLAYER_BACKGROUND);
});

// A few frames of the spinner a moment apart, as the user would see them.
async function spinner_frames(page) {
  const ring = await box(page, '#spin');
  const frames = [];
  for (let i = 0; i < 3; i++) {
    frames.push(await page.screenshot({ clip: ring }));
    await new Promise((r) => setTimeout(r, 150));
  }
  return { still: decode_png(frames[0]), turning: frames.some((f) => !f.equals(frames[0])) };
}

test('the spinner turns while the probe waits and again after a retry; reduced motion keeps it still', async (t) => {
  for (const reducedMotion of ['no-preference', 'reduce']) {
    const { page, probes } = await open(t, { reducedMotion });
    const turns = reducedMotion === 'no-preference';
    const before = await spinner_frames(page);
    assert.equal(before.turning, turns, `${reducedMotion}: turning while the probe waits`);
    if (!turns) assert.deepEqual(before.still.pixel(before.still.width / 2, 1), ACCENT, 'a still ring with a red top arc');

    await refuse(await probes.next());
    await wait_state(page, 'failed');
    assert.equal(await page.locator('#spin').isVisible(), false);
    await page.click('#retry');
    await probes.next();
    assert.equal((await spinner_frames(page)).turning, turns, `${reducedMotion}: turning after the retry`);
  }
});

// Where the red arc is, found from the ring's pixels at its four sides.
async function arc_side(page) {
  const ring = await box(page, '#spin');
  const image = decode_png(await page.screenshot({ clip: ring }));
  const cx = ring.width / 2, cy = ring.height / 2;
  const sides = { top: [cx, 1], right: [ring.width - 2, cy], bottom: [cx, ring.height - 2], left: [1, cy] };
  return Object.keys(sides).filter((side) => near(image.pixel(...sides[side]), ACCENT, 40));
}

test('the spinner turns clockwise, one turn every 0.9 s at an even pace, without end', async (t) => {
  const { page } = await open(t);
  // The engine's own animation, stopped at chosen moments: what the user would see then.
  assert.equal(await page.locator('#spin').evaluate((el) => el.getAnimations().length), 1);
  const moments = [[0, 'top'], [225, 'right'], [450, 'bottom'], [675, 'left'], [900, 'top'], [1000 * 900 + 225, 'right']];
  for (const [ms, side] of moments) {
    await page.locator('#spin').evaluate((el, at) => {
      const [turn] = el.getAnimations();
      turn.pause();
      turn.currentTime = at;
    }, ms);
    assert.deepEqual(await arc_side(page), [side], `the arc at ${ms} ms`);
  }
});

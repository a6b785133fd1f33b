// The page (platform/web) in a real browser, driven by puppeteer-core: Debian's Chromium,
// headless, WebGL through SwiftShader (over the DevTools protocol), or Debian's Firefox
// ESR in a window on the X server of $DISPLAY, WebGL through Mesa (over WebDriver BiDi;
// headless Firefox has no WebGL here). One browser and one case per run:
//
//   load    the page loads in test mode and draws its first seconds with no console
//           error or warning, no WebGL complaint and no GL error; the canvas is labelled
//           with the show's title
//   frames  the frames at seconds 1, 12, 45 and 88 against the native show's frames at the
//           same seconds (velorin-capture, same size, rate and seed): mean difference
//           within the renderers' rounding (below), and the red scroller's pixels present
//           at second 12
//   levels  the music meter against the native meter (web_native_levels) at the same
//           positions of the music; then the show ends itself (status 0)
//   keys    Escape ends the show (status 1) and the page says so
//   start   without test mode the start notice waits for a gesture, and a click starts
//           the show with its sound; the meter follows the music, heard or not
//   startkey  on the start notice only a real key starts the show, and it reaches only
//           the page
//   decline Escape on the notice, or its "don't play", declines the show; the page says
//           how to play it after all, and that starts it
//   motion  with reduced motion asked for, the notice says that the show flickers, and
//           only its button starts it
//   touch   a phone (touch, portrait and landscape): the notice says tap, the picture
//           fits, and a tap shows the buttons that end the show and switch full screen
//   sound   cold starts of the browser (Firefox 10, Chromium 3), each playing the show
//           into a sound server of its own: every one is heard, in step with its clock
//   refused a start without a gesture: the browser refuses the sound, the show plays
//           silently saying why, and a click turns the sound on in step
//   nosound (Firefox) no sound server: the page waits for the sound, then offers to play
//           without it, and says why there is none
//   nowebgl WebGL switched off: the page says so and how to turn it on, and offers the
//           recording of the show where the server has one (velorin.mp4)
//   file    opened from a file: the page says it must come from a web server (Chromium),
//           or plays (a browser that fetches the files)
//   slow    at 50 KB/s the notice, its warning and the progress show within a second,
//           the progress counts every file, and the click is taken only once the show
//           can start
//   tap     a 30 ms tap of Escape in real time, at a size that makes frames slow, ends
//           the show
//   resize  without a size asked for, the drawing buffer follows the canvas's size on the
//           screen (a larger and a smaller page, full screen), up to its cap, and holds
//           the whole picture
//   replay  eight showings, one after another: each frees what it made
//   bench   not a test: the page's frame time at 640 x 480 in the cube and coil phases
//   startup not a test: opened to ready, and click to first frame (--rate N: at N KB/s)
//
// The cases that play sound run through tests/web/with_pulse.sh, with a PulseAudio server
// of their own (PULSE_SERVER) as the browsers' sound output: Firefox without one never
// starts its audio context. The page is served as a static server serves it, with the
// .gz files beside the program's sent to a browser that accepts gzip.
//
// Exit status: 0 passed, 1 failed, 77 skipped (no browser or no tools; in CI that fails).
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');
const { spawn, spawnSync } = require('child_process');

function argument(name, fallback) {
  const i = process.argv.indexOf('--' + name);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}
const testCase = argument('case', 'load');
const pageDir = path.resolve(argument('page', 'build-web'));
const outDir = path.resolve(argument('out', path.join(pageDir, 'test-output')));
const browserName = argument('browser', 'chromium');
const browsers = {
  chromium: { executable: argument('chromium', '/usr/bin/chromium'), package: 'chromium' },
  firefox: { executable: argument('firefox', '/usr/bin/firefox-esr'), package: 'firefox-esr' },
};
const browserInfo = browsers[browserName];
const width = Number(argument('width', '640')), height = Number(argument('height', '480'));
const framesPerSecond = 30;

// A case that cannot run here (no browser, no tools, no X server) is skipped, saying why;
// in CI (CI=true) it fails instead, for a test that does not run checks nothing.
function cannotRun(why) {
  if (process.env.CI == 'true') {
    console.log('FAIL: cannot run in CI: ' + why);
    process.exit(1);
  }
  console.log('SKIP: ' + why);
  process.exit(77);
}

let puppeteer, PNG;
const tools = path.join(pageDir, 'test-tools/node_modules');
if (!fs.existsSync(path.join(tools, 'puppeteer-core')) || !fs.existsSync(path.join(tools, 'pngjs'))) {
  cannotRun('puppeteer-core and pngjs are not installed in ' + pageDir +
            '/test-tools (scripts/web --build --test-tools installs them)');
}
try {
  puppeteer = require(path.join(tools, 'puppeteer-core'));
  PNG = require(path.join(tools, 'pngjs')).PNG;
} catch (e) {
  // Installed but unusable, as a release that needs a newer Node than this one is.
  console.log('FAIL: the test tools in ' + tools + ' do not load on Node ' + process.version + ': ' +
              (e && e.stack || e));
  process.exit(1);
}
if (!browserInfo) {
  console.log('FAIL: no browser ' + browserName + ' (chromium or firefox)');
  process.exit(1);
}
if (!fs.existsSync(browserInfo.executable)) {
  cannotRun('no ' + browserName + ' at ' + browserInfo.executable + ' (scripts/setup --test installs Debian\'s ' +
            browserInfo.package + ')');
}
if (browserName == 'firefox' && !process.env.DISPLAY) {
  cannotRun('Firefox needs an X server for its window (scripts/test starts one)');
}
if (!fs.existsSync(path.join(pageDir, 'velorin.wasm'))) {
  console.log('FAIL: the page is not built in ' + pageDir + ' (scripts/web --build)');
  process.exit(1);
}

let failures = 0;
let browserProcess = null;
function check(ok, what) {
  console.log((ok ? 'ok   ' : 'FAIL ') + what);
  if (!ok) failures++;
}

// The page's folder on a private port of the loopback address. The link's speed can be
// changed as the case goes (the slow case starts it at 50 KB/s); velorin.mp4 is served
// only when the case has put one there (link.video), whatever build-web/ holds.
const link = { bytesPerSecond: testCase == 'slow' ? 50 * 1024 : Number(argument('rate', '0')) * 1024, video: null };
function serve() {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
                  '.data': 'application/octet-stream', '.mp4': 'video/mp4' };
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    let file = path.join(pageDir, name == '/' ? 'index.html' : name);
    if (name == '/velorin.mp4') file = link.video || path.join(pageDir, 'no-such-file');
    if ((!file.startsWith(pageDir) && file != link.video) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      response.writeHead(404);
      response.end();
      return;
    }
    const headers = { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' };
    if (/\bgzip\b/.test(request.headers['accept-encoding'] || '') && fs.existsSync(file + '.gz')) {
      file += '.gz';
      headers['Content-Encoding'] = 'gzip';
    }
    headers['Content-Length'] = fs.statSync(file).size;
    // The start's figures: every page opened downloads the show again, as a first visit does.
    if (testCase == 'startup') headers['Cache-Control'] = 'no-store';
    response.writeHead(200, headers);
    if (request.method == 'HEAD') {
      response.end();
      return;
    }
    if (!link.bytesPerSecond) {
      fs.createReadStream(file).pipe(response);
      return;
    }
    // A slow link: a slice every 50 ms, the rest at once when the link is made fast.
    const bytes = fs.readFileSync(file);
    let at = 0;
    const more = () => {
      const slice = link.bytesPerSecond ? Math.max(1, Math.round(link.bytesPerSecond / 20)) : bytes.length;
      response.write(bytes.subarray(at, at + slice));
      at += slice;
      if (at < bytes.length) setTimeout(more, 50); else response.end();
    };
    more();
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

async function openPage(browser, port, query, viewport = { width: 800, height: 600 }, prepare = null) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  if (prepare) await prepare(page);
  const messages = [];
  page.on('console', (m) => messages.push({ type: m.type(), text: m.text(), url: (m.location() || {}).url || '' }));
  page.on('pageerror', (e) => messages.push({ type: 'pageerror', text: String(e) }));
  page.on('requestfailed', (r) => messages.push({ type: 'requestfailed', text: r.url(), url: r.url() }));
  await page.goto('http://127.0.0.1:' + port + '/' + query);
  return { page, messages };
}

async function waitFor(page, predicate, seconds, what, ...args) {
  try {
    // The handle to what the predicate answered (a canvas, say) would keep it alive.
    const answer = await page.waitForFunction(predicate, { timeout: seconds * 1000, polling: 50 }, ...args);
    await answer.dispose();
    return true;
  } catch (e) {
    check(false, what + ' (not within ' + seconds + ' s)');
    return false;
  }
}

async function startTestPage(browser, port) {
  const opened = await openPage(browser, port, '?test&seed=1&size=' + width + 'x' + height);
  const running = await waitFor(opened.page, () => window.velorinPage && window.velorinPage.state == 'running' &&
                                document.querySelector('#stage canvas'), 60, 'the page starts in test mode');
  return Object.assign(opened, { running });
}

// Runs the show on to `seconds` in slices, so that the page stays responsive.
async function runTo(page, seconds, rate = framesPerSecond) {
  for (let t = 0; ; t += 2) {
    const until = Math.min(seconds, t);
    const running = await page.evaluate((s, fps) => window.velorinPage.runTo(s, fps), until, rate);
    if (!running || until >= seconds) return running;
  }
}

// The canvas as top-down RGB rows.
async function canvasPixels(page) {
  const p = await page.evaluate(() => window.velorinPage.pixels());
  const rgba = Buffer.from(p.rgba, 'base64');
  const rgb = Buffer.alloc(p.width * p.height * 3);
  for (let y = 0; y < p.height; y++)
    for (let x = 0; x < p.width; x++)
      for (let c = 0; c < 3; c++)
        rgb[(y * p.width + x) * 3 + c] = rgba[((p.height - 1 - y) * p.width + x) * 4 + c];
  return { width: p.width, height: p.height, rgb };
}

function readPng(file) {
  const png = PNG.sync.read(fs.readFileSync(file));
  const rgb = Buffer.alloc(png.width * png.height * 3);
  for (let i = 0; i < png.width * png.height; i++)
    for (let c = 0; c < 3; c++) rgb[i * 3 + c] = png.data[i * 4 + c];
  return { width: png.width, height: png.height, rgb };
}

function writePng(file, picture) {
  const png = new PNG({ width: picture.width, height: picture.height });
  for (let i = 0; i < picture.width * picture.height; i++) {
    for (let c = 0; c < 3; c++) png.data[i * 4 + c] = picture.rgb[i * 3 + c];
    png.data[i * 4 + 3] = 255;
  }
  fs.writeFileSync(file, PNG.sync.write(png));
}

function meanDifference(a, b) {
  let sum = 0;
  for (let i = 0; i < a.rgb.length; i++) sum += Math.abs(a.rgb[i] - b.rgb[i]);
  return sum / a.rgb.length;
}

// Where the cube's magenta stands: the share of the picture it covers and its centre,
// as fractions of the width and height from the top-left corner.
function cubeCentre(p) {
  let n = 0, sx = 0, sy = 0;
  for (let y = 0; y < p.height; y++)
    for (let x = 0; x < p.width; x++) {
      const i = (y * p.width + x) * 3, r = p.rgb[i], g = p.rgb[i + 1], b = p.rgb[i + 2];
      if (r > 170 && b > 120 && g < 110 && r - g > 100 && b - g > 60) { n++; sx += x; sy += y; }
    }
  return { share: n / (p.width * p.height), x: n ? sx / n / p.width : -1, y: n ? sy / n / p.height : -1 };
}

function meanLevel(p) {
  let sum = 0;
  for (let i = 0; i < p.rgb.length; i++) sum += p.rgb[i];
  return sum / p.rgb.length;
}

// Pixels of the scroller's red: red well above green and blue (the scroller adds its
// red to the static behind it), in the band around the middle of the picture where the
// sine scroller runs.
function redPixels(p) {
  let n = 0;
  for (let y = Math.floor(p.height * 0.3); y < Math.floor(p.height * 0.7); y++)
    for (let x = 0; x < p.width; x++) {
      const i = (y * p.width + x) * 3;
      if (p.rgb[i] - Math.max(p.rgb[i + 1], p.rgb[i + 2]) > 40) n++;
    }
  return n;
}

// Mean brightness of the lower-right corner, where the corner picture is drawn.
function cornerPicture(p) {
  let sum = 0, n = 0;
  for (let y = Math.floor(p.height * 0.8); y < p.height; y++)
    for (let x = Math.floor(p.width * 0.75); x < p.width; x++, n++)
      for (let c = 0; c < 3; c++) sum += p.rgb[(y * p.width + x) * 3 + c];
  return sum / n / 3;
}

// The resident memory of the browser and every process it started, from /proc.
function browserMemory() {
  const parents = new Map(), sizes = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync('/proc/' + name + '/stat', 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parents.set(+name, +fields[1]);
      sizes.set(+name, +fields[21] * 4096);
    } catch (e) {}
  }
  const root = browserProcess.pid;
  let total = 0;
  for (const [pid, size] of sizes) {
    for (let p = pid; p > 1; p = parents.get(p)) {
      if (p == root) { total += size; break; }
      if (!parents.has(p)) break;
    }
  }
  return total;
}

// The browser's memory once it has collected what the ended showings left: Chromium
// collects when asked (--expose-gc); Firefox offers a page no such call and collects on
// its own timers (a full collection came 35 to 100 s after the page went quiet here), or
// sooner when the page makes enough garbage of its own. The wait ends on what was
// collected: a sentinel made now, and the module of every showing before the last. Then,
// given `enough`, it goes on until the browser's memory is down to enough (Firefox frees
// a collected module's memory some time after the collection itself), within `seconds`
// in all, and answers the last reading either way.
async function settledMemory(page, enough = () => true, seconds = 300) {
  await page.evaluate(() => { window.sentinel = new WeakRef(new ArrayBuffer(1 << 20)); });
  const start = Date.now();
  let collected = false, bytes = 0;
  for (;;) {
    const gone = await page.evaluate(() => {
      if (window.gc) {
        window.gc();
      } else {
        // Held long enough to reach the old generation, whose growth starts a full collection.
        const garbage = [];
        for (let j = 0; j < 3000000; j++) garbage.push({ j });
      }
      return !window.sentinel.deref() && (window.showings || []).slice(0, -1).every((r) => !r.deref());
    });
    if (gone && !collected) {
      collected = true;
      console.log('collected after ' + ((Date.now() - start) / 1000).toFixed(0) + ' s');
    }
    bytes = browserMemory();
    if (collected && enough(bytes)) break;
    if (Date.now() - start > seconds * 1000) {
      if (!collected) check(false, 'the browser collects what the ended showings left (not within ' + seconds + ' s)');
      break;
    }
    await new Promise((r) => setTimeout(r, 1000));
  }
  console.log('memory read ' + ((Date.now() - start) / 1000).toFixed(0) + ' s after the wait began');
  return bytes;
}

function megabytes(bytes) { return (bytes / 1048576).toFixed(0); }

function consoleTrouble(messages) {
  return messages.filter((m) => m.type == 'error' || m.type == 'pageerror' || m.type == 'requestfailed' ||
                                /WebGL|GL_INVALID|GL ERROR|INVALID_ENUM|INVALID_VALUE|INVALID_OPERATION/.test(m.text));
}

// What a case asks of the browser: WebGL switched off, reduced motion, a touch screen as
// its pointer, the rule that refuses sound to a page that has had no gesture.
const browserSettings = {
  nowebgl: { firefox: { 'webgl.disabled': true }, chromium: ['--disable-webgl'] },
  motion: { firefox: { 'ui.prefersReducedMotion': 1 }, chromium: ['--force-prefers-reduced-motion'] },
  // Chromium takes the touch screen from the page's emulation (the case sets it).
  touch: { firefox: { 'ui.primaryPointerCapabilities': 1, 'ui.allPointerCapabilities': 1,
                      'dom.w3c_touch_events.enabled': 1 }, chromium: [] },
  refused: { firefox: { 'media.autoplay.default': 1, 'media.autoplay.block-webaudio': true },
             chromium: ['--autoplay-policy=document-user-activation-required'] },
};

function launchBrowser() {
  const settings = browserSettings[testCase] || {};
  if (browserName == 'firefox') {
    // A window of its own on the test's X server, Mesa's WebGL in it; a fresh profile each
    // run (puppeteer makes one).
    return puppeteer.launch({
      browser: 'firefox',
      executablePath: browserInfo.executable,
      headless: false,
      args: ['--width=1024', '--height=768'],
      timeout: 120000,
      extraPrefsFirefox: settings.firefox || {},
      env: Object.assign({}, process.env, { MOZ_CRASHREPORTER_DISABLE: '1' }),
    });
  }
  return puppeteer.launch({
    executablePath: browserInfo.executable,
    headless: true,
    // Heard: the cases that play sound record it from their sound server.
    ignoreDefaultArgs: ['--mute-audio'],
    args: ['--headless=new', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--no-sandbox',
           '--no-first-run', '--no-default-browser-check', '--disable-background-timer-throttling',
           '--disable-renderer-backgrounding', '--disable-backgrounding-occluded-windows', '--js-flags=--expose-gc']
      .concat(settings.chromium || []),
  });
}

// The page's notice as a visitor sees it: its text, which of its parts show, the state.
function notice(page) {
  return page.evaluate(() => {
    const shown = (id) => { const e = document.getElementById(id); return !!e && !e.hidden && e.offsetHeight > 0; };
    return { state: window.velorinPage && window.velorinPage.state,
             start: shown('start'), declined: shown('declined'),
             text: (document.getElementById(shown('declined') ? 'declined' : 'start').innerText || '').replace(/\s+/g, ' '),
             canvas: !!document.querySelector('#stage canvas') };
  });
}

// Readings of the music meter, in musicLevel() units, a fifth of a second apart.
async function meterReadings(page, count = 10) {
  const readings = [];
  for (let i = 0; i < count; i++) {
    readings.push(await page.evaluate(() => Math.floor((window.velorinPage.instance._velorin_web_sound_level() >>> 0) / 25600)));
    await new Promise((r) => setTimeout(r, 200));
  }
  return readings;
}

// How far the music heard (the second of the file the audio clock plays now) is from where
// the show's own clock says the music is (the program's stream on the page's clock, which
// the pictures and the meter follow). null while nothing is heard.
function offClock(page) {
  return page.evaluate(() => {
    const p = window.velorinPage, heard = p.instance && p.instance.velorinHeard ? p.instance.velorinHeard() : -1;
    const clock = p.instance ? p.instance._velorin_web_sound_seconds() : -1;
    return heard < 0 || clock < 0 ? null : heard - clock;
  });
}

// How far the music heard is from the show's clock over a while: `count` readings a tenth
// of a second apart, and their median. A single reading may be off by one of the audio
// thread's callbacks, or by how late the page's thread sees the audio clock move; the
// output itself moves the music once it has been more than 30 ms off for a second.
async function offClockOver(page, count) {
  const readings = [];
  for (let i = 0; i < count; i++) {
    const off = await offClock(page);
    if (off != null) readings.push(off);
    await new Promise((r) => setTimeout(r, 100));
  }
  const sorted = readings.slice().sort((a, b) => a - b);
  return { median: sorted.length ? sorted[Math.floor(sorted.length / 2)] : null,
           text: readings.length ? readings.map((r) => (r * 1000).toFixed(0)).join(' ') + ' ms' : 'nothing heard' };
}

// The sound server's recording of what the browsers play, from now until stop(): its
// loudest sample (s16, 0 is silence).
function recordSound() {
  const recorder = spawn('parec', ['-d', 'heard.monitor', '--format=s16le', '--rate=44100', '--channels=2'],
                         { stdio: ['ignore', 'pipe', 'ignore'] });
  const parts = [];
  recorder.stdout.on('data', (d) => parts.push(d));
  const ended = new Promise((resolve) => recorder.on('close', resolve));
  return {
    // Whether the recorder's stream has reached the server.
    async attached(seconds) {
      for (const start = Date.now(); Date.now() - start < seconds * 1000;) {
        const outputs = spawnSync('pactl', ['list', 'short', 'source-outputs'], { encoding: 'utf8' });
        if (outputs.stdout && outputs.stdout.trim()) return true;
        await new Promise((r) => setTimeout(r, 50));
      }
      return false;
    },
    async stop() {
      recorder.kill('SIGINT');
      await ended;
      const all = Buffer.concat(parts);
      let peak = 0;
      for (let i = 0; i + 1 < all.length; i += 2) peak = Math.max(peak, Math.abs(all.readInt16LE(i)));
      return { peak, seconds: all.length / 4 / 44100 };
    },
  };
}

const cases = {
  async load(browser, port) {
    const { page, messages, running } = await startTestPage(browser, port);
    if (!running) return;
    check(await page.evaluate(() => document.querySelector('#stage canvas').getAttribute('aria-label')) ==
          "the velorin demo by brask^zarv for solvenda '05", 'the canvas is labelled with the show\'s title');
    check(await runTo(page, 3), 'the show runs through its first 3 seconds');
    check(await page.evaluate(() => window.velorinPage.glError()) == 0, 'no GL error after 3 seconds');
    check(await page.evaluate(() => document.title) == "the velorin demo by brask^zarv for solvenda '05",
          'the page has the production\'s title');
    const trouble = consoleTrouble(messages).concat(messages.filter((m) => /^warn/.test(m.type)));
    check(trouble.length == 0, 'no console error or warning and no WebGL complaint' +
          (trouble.length ? ': ' + trouble.map((m) => m.type + ': ' + m.text).join(' | ') : ''));
  },

  // Without WebGL the page says so in plain words, in place of the start notice, with how
  // to turn WebGL on in this browser, and shows no box; a click starts nothing. Where a
  // recording of the show is served beside the page (velorin.mp4), it offers that, and
  // plays it on a click. The recording here is a second of the show from velorin-capture.
  async nowebgl(browser, port) {
    fs.mkdirSync(outDir, { recursive: true });
    const video = path.join(outDir, 'velorin-recording.mp4');
    fs.rmSync(video, { force: true });
    const made = spawnSync(argument('capture'), ['--size', '320x240', '--fps', '15', '--start', '12', '--duration', '1',
                                                 '--seed', '1', '--data', argument('data'), '-o', video],
                           { encoding: 'utf8' });
    const turnOn = browserName == 'firefox' ? /about:config/ : /graphics acceleration/;
    for (const withVideo of [false, true]) {
      const what = withVideo ? 'with a recording beside the page' : 'without a recording';
      if (withVideo) {
        if (made.status != 0 || !fs.existsSync(video)) {
          check(false, 'the recording for the page (velorin-capture: ' + made.stderr.slice(-300) + ')');
          return;
        }
        link.video = video;
      }
      const { page, messages } = await openPage(browser, port, '');
      await waitFor(page, () => window.velorinPage && window.velorinPage.state == 'failed', 30, what + ': the page gives up');
      if (withVideo) await waitFor(page, () => !document.getElementById('play').hidden, 10, what + ': the page offers the recording');
      const shown = await page.evaluate(() => ({ text: document.getElementById('start').innerText.replace(/\s+/g, ' '),
                                                 boxes: document.querySelectorAll('.box').length,
                                                 offer: !document.getElementById('play').hidden &&
                                                        document.getElementById('play').textContent }));
      check(/WebGL/.test(shown.text) && turnOn.test(shown.text) && /reload/.test(shown.text) && shown.boxes == 0 &&
            !/velorin-capture|README/.test(shown.text),
            what + ': the page says that WebGL is missing and how to turn it on here (' + shown.text.trim() + ')');
      check(withVideo ? shown.offer == 'play the recording' && /recording/.test(shown.text) && /flashing lights/.test(shown.text)
                      : shown.offer === false && !/recording/.test(shown.text),
            what + ': ' + (withVideo ? 'the page offers the recording, with the warning' : 'the page offers none') +
            ' (' + shown.offer + ')');
      await page.screenshot({ path: path.join(outDir, 'page-nowebgl' + (withVideo ? '-video' : '') + '.png') });
      if (!withVideo) {
        await page.mouse.click(400, 300);
        await new Promise((r) => setTimeout(r, 1000));
        check(await page.evaluate(() => window.velorinPage.state == 'failed' && !document.querySelector('#stage canvas, #stage video')),
              what + ': a click starts nothing');
      } else {
        await page.click('#play');
        const playing = await waitFor(page, () => { const v = document.querySelector('#stage video'); return v && !v.paused && v.currentTime > 0.3; },
                                      20, what + ': the recording plays');
        check(playing && await page.evaluate(() => window.velorinPage.state == 'video' && document.getElementById('start').hidden),
              what + ': a click plays the recording in place of the notice');
        await page.screenshot({ path: path.join(outDir, 'page-nowebgl-video-playing.png') });
      }
      // The page asks whether the recording is there: a 404 in the console says it is not,
      // and a video player drops requests it no longer needs.
      const trouble = consoleTrouble(messages).filter((m) => !/\/velorin\.mp4$/.test(m.url || ''));
      check(trouble.length == 0, what + ': no console error' + (trouble.length ? ': ' + trouble.map((m) => m.text).join(' | ') : ''));
      await page.close();
    }
  },

  // Opened from a file: Chromium refuses to fetch the show's files, and the page says so
  // and what to do; a browser that fetches them plays the show.
  async file(browser, port) {
    const page = await browser.newPage();
    await page.goto('file://' + path.join(pageDir, 'index.html'));
    await waitFor(page, () => window.velorinPage && (window.velorinPage.state == 'failed' || window.velorinPage.state == 'waiting'),
                  60, 'the page loads the show or gives up');
    const shown = await page.evaluate(() => ({ state: window.velorinPage.state, text: document.getElementById('start').textContent }));
    if (browserName == 'chromium' || shown.state == 'failed')
      check(shown.state == 'failed' && /web server/.test(shown.text) && /scripts\/web/.test(shown.text),
            'the page says it must come from a web server, and how (' + shown.text.replace(/\s+/g, ' ').trim() + ')');
    else
      check(shown.state == 'waiting', 'the page loaded from a file waits for the click');
  },

  // On a slow link (50 KB/s) the notice, its warning and the progress show within a
  // second of the navigation, before the program's code has arrived; the progress counts
  // every file the page loads, sent compressed or not (the total it names is their size);
  // a click while it loads starts nothing. Then the link gets fast: once loaded, the
  // notice asks for the click, and the click starts the show.
  async slow(browser, port) {
    const page = await browser.newPage();
    await page.setViewport({ width: 800, height: 600 });
    const messages = [];
    page.on('console', (m) => messages.push({ type: m.type(), text: m.text() }));
    page.on('pageerror', (e) => messages.push({ type: 'pageerror', text: String(e) }));
    // When the notice is first drawn with its warning and progress: the first animation
    // frame that has them laid out, in the page's own time from the navigation's start.
    await page.evaluateOnNewDocument(() => {
      const look = () => {
        const laidOut = (id) => { const e = document.getElementById(id); return e && !e.hidden && e.offsetHeight > 0; };
        if (laidOut('start') && laidOut('start-warning') && laidOut('start-progress')) window.noticeDrawnAt = performance.now();
        else requestAnimationFrame(look);
      };
      requestAnimationFrame(look);
    });
    const started = Date.now();
    await page.goto('http://127.0.0.1:' + port + '/?size=' + width + 'x' + height, { waitUntil: 'domcontentloaded' });
    await waitFor(page, () => window.noticeDrawnAt != null, 30, 'the notice is drawn');
    const drawnAt = await page.evaluate(() => window.noticeDrawnAt);
    check(drawnAt != null && drawnAt < 1000, 'at 50 KB/s the notice, its warning and the progress are drawn ' +
          (drawnAt == null ? 'never' : (drawnAt / 1000).toFixed(2) + ' s') + ' after the navigation began (at most 1 s)');
    const seen = new Set();
    let early = null, total = null;
    while (Date.now() - started < 6000) {
      const now = await page.evaluate(() => ({ state: window.velorinPage && window.velorinPage.state,
                                               prompt: document.getElementById('start-prompt').textContent }));
      const percent = /(\d+)% of ([\d.]+) MB/.exec(now.prompt);
      if (percent) { seen.add(+percent[1]); total = +percent[2]; }
      if (percent && early == null) {
        fs.mkdirSync(outDir, { recursive: true });
        await page.screenshot({ path: path.join(outDir, 'page-slow-loading.png') });
        // A click while it loads starts nothing.
        await page.mouse.click(400, 300);
        early = await page.evaluate(() => window.velorinPage.state);
      }
      await new Promise((r) => setTimeout(r, 200));
    }
    link.bytesPerSecond = 0;
    const percents = [...seen].sort((a, b) => a - b);
    check(percents.length >= 3 && percents[0] < 20, 'the notice shows the download\'s progress (' + percents.join(' ') + ' %)');
    const files = ['index.html', 'velorin-page.js', 'velorin.js', 'velorin.wasm', 'velorin.data'];
    const bytes = files.reduce((sum, f) => sum + fs.statSync(path.join(pageDir, f)).size, 0);
    check(total != null && Math.abs(total - bytes / 1048576) < 0.051,
          'the progress counts every file the page loads (' + total + ' MB of ' + (bytes / 1048576).toFixed(2) + ' MB)');
    check(early == 'loading', 'a click while it loads starts nothing (' + early + ')');
    await waitFor(page, () => window.velorinPage.state == 'waiting', 60, 'the show loads');
    check(await page.evaluate(() => window.velorinPage.state == 'waiting' &&
                              /click or press a key/.test(document.getElementById('start-prompt').textContent)),
          'once loaded the notice asks for the click');
    const clicked = Date.now();
    await page.mouse.click(400, 300);
    if (await waitFor(page, () => window.velorinPage.state == 'running' && document.querySelector('#stage canvas'), 20,
                      'the click starts the show'))
      console.log('from the click to the canvas: ' + ((Date.now() - clicked) / 1000).toFixed(2) + ' s');
    const trouble = consoleTrouble(messages);
    check(trouble.length == 0, 'no console error' + (trouble.length ? ': ' + trouble.map((m) => m.text).join(' | ') : ''));
  },

  async frames(browser, port) {
    const capture = argument('capture');
    const data = argument('data');
    fs.mkdirSync(outDir, { recursive: true });
    const seconds = [1, 12, 45, 88];
    // Both sides draw every frame at this rate from the start (the trail, the particles
    // and the static depend on all the frames before): few frames a second keep it short.
    const rate = 15;
    // The native show's frames at the same size and rate, from its own recording tool,
    // made one after another while the page draws its own.
    const captureOne = (s) => new Promise((resolve) => {
      const folder = path.join(outDir, 'native-' + s);
      fs.rmSync(folder, { recursive: true, force: true });
      const child = spawn(capture, ['--format', 'png', '--size', width + 'x' + height, '--fps', String(rate),
                                    '--seed', '1', '--start', String(s), '--duration', (1 / rate).toFixed(6),
                                    '--data', data, '-o', folder], { stdio: ['ignore', 'ignore', 'pipe'] });
      let errors = '';
      child.stderr.on('data', (d) => { errors += d; });
      child.on('close', (status) => {
        const frames = fs.existsSync(folder) ? fs.readdirSync(folder).filter((f) => f.endsWith('.png')).sort() : [];
        resolve(status == 0 && frames.length ? readPng(path.join(folder, frames[0]))
                                             : { error: 'status ' + status + ': ' + errors.slice(-300) });
      });
    });
    const natives = (async () => {
      const made = {};
      for (const s of seconds) made[s] = await captureOne(s);
      return made;
    })();
    const { page, messages, running } = await startTestPage(browser, port);
    if (!running) return;
    const web = {};
    for (const s of seconds) {
      check(await runTo(page, s, rate), 'the page runs to second ' + s);
      web[s] = await canvasPixels(page);
      writePng(path.join(outDir, 'web-' + s + '.png'), web[s]);
    }
    check(await page.evaluate(() => window.velorinPage.glError()) == 0, 'no GL error');
    const trouble = consoleTrouble(messages);
    check(trouble.length == 0, 'no console error' + (trouble.length ? ': ' + trouble.map((m) => m.text).join(' | ') : ''));
    const native = await natives;
    // Both sides draw from the same seed, so the same particles too: what is left is the
    // renderers' rounding. Firefox draws with Mesa's llvmpipe, as the capture does: 0.00
    // to 0.01 measured at every second. Chromium draws with SwiftShader: 1.07 at seconds
    // 12 and 45, 0.14 at 88. Particles from another seed alone made 4.6 to 5.7 at 12 and 45.
    const tolerance = browserName == 'firefox' ? { 1: 0.25, 12: 0.25, 45: 0.25, 88: 0.25 }
                                               : { 1: 0.5, 12: 2, 45: 2, 88: 0.5 };
    for (const s of seconds) {
      if (native[s].error) {
        check(false, 'the native capture of second ' + s + ' (' + native[s].error + ')');
        continue;
      }
      writePng(path.join(outDir, 'native-' + s + '.png'), native[s]);
      const difference = meanDifference(web[s], native[s]);
      check(difference <= tolerance[s], 'second ' + s + ': mean difference ' + difference.toFixed(2) +
            ' (tolerance ' + tolerance[s] + '; mean brightness web ' + meanLevel(web[s]).toFixed(1) + ', native ' +
            meanLevel(native[s]).toFixed(1) + ')');
      if (s == 1) check(meanLevel(web[s]) < 1, 'second 1 is black');
      if (s == 12) {
        const red = redPixels(web[s]), nativeRed = redPixels(native[s]);
        check(red > 300 && Math.abs(red - nativeRed) < nativeRed * 0.3,
              'second 12: the red scroller is there (' + red + ' red pixels, native ' + nativeRed + ')');
        const corner = cornerPicture(web[s]), nativeCorner = cornerPicture(native[s]);
        check(Math.abs(corner - nativeCorner) < 6, 'second 12: the corner picture as bright as the native one (' +
              corner.toFixed(1) + ', native ' + nativeCorner.toFixed(1) + ')');
      }
    }
  },

  async levels(browser, port) {
    const tool = argument('levels');
    const data = argument('data');
    const { page, running } = await startTestPage(browser, port);
    if (!running) return;
    // The meter follows the (virtual) time, not the frames: a few frames a second reach the
    // loud end of the first minute quickly.
    const rate = 5;
    const times = [];
    for (let i = 1; i <= 60 * rate; i++) times.push(i);
    const positions = times.map((i) => Math.floor(Math.floor(i * 1e9 / rate) * 44100 / 1e9));
    const run = spawnSync(tool, [path.join(data, 'velorin.mp3')].concat(positions.map(String)), { encoding: 'utf8' });
    if (run.status != 0) {
      check(false, 'the native levels (' + run.stderr + ')');
      return;
    }
    const native = run.stdout.trim().split(/\s+/).map(Number);
    const web = [];
    for (const i of times) {
      await runTo(page, i / rate, rate);
      web.push(await page.evaluate(() => window.velorinPage.level()));
    }
    // In musicLevel() units (reading / 25600): 0 silence, 86 loud, 512 full scale. The two
    // decoders (libmpg123, the browser's) may round a sample differently, nothing more.
    const quotient = (r) => Math.floor(r / 25600);
    let close = 0, worst = 0;
    for (let k = 0; k < times.length; k++) {
      const d = Math.abs(quotient(web[k]) - quotient(native[k]));
      worst = Math.max(worst, d);
      if (d <= 2) close++;
    }
    console.log('position   native   web   (musicLevel units)');
    for (let k = 0; k < times.length; k += 20)
      console.log(String((times[k] / rate).toFixed(2)).padStart(8) + String(quotient(native[k])).padStart(9) +
                  String(quotient(web[k])).padStart(6));
    check(native.some((r) => quotient(r) >= 86) && native.some((r) => quotient(r) < 20),
          'the native meter has loud and quiet moments to compare');
    check(close == times.length, close + ' of ' + times.length + ' readings within 2 of the native meter (worst ' + worst + ')');
    // On to the end: the show closes itself (status 0) and the page says so.
    check(!await runTo(page, 120, rate), 'the show ends itself before second 120');
    await waitFor(page, () => window.velorinPage.state == 'ended', 10, 'the page knows the show ended');
    check(await page.evaluate(() => window.velorinPage.exitStatus) == 0 &&
          await page.evaluate(() => /^the show has ended$/.test(document.getElementById('ended-text').textContent)),
          'the show ended by itself with status 0, and the page says so');
  },

  async keys(browser, port) {
    const { page, running } = await startTestPage(browser, port);
    if (!running) return;
    check(await runTo(page, 3), 'the show runs to second 3');
    check(await page.evaluate(() => !document.getElementById('ended').hidden) == false, 'no end notice while it runs');
    // F1 closes the display and opens it again in the other mode: a new canvas and context,
    // the page full screen, then back.
    let t = 3;
    for (const fullscreen of [true, false]) {
      const before = await page.evaluate(() => document.querySelector('#stage canvas'));
      // Tapped between two passes, as automation tools and quick fingers do: the press
      // still counts, once.
      await page.keyboard.press('F1');
      const on = await runTo(page, t += 1 / framesPerSecond);
      check(on && await runTo(page, t += 1), 'F1: the show goes on');
      // The browser enters and leaves full screen a moment after it is asked.
      await page.waitForFunction((f) => !!document.fullscreenElement == f, { timeout: 5000 }, fullscreen).catch(() => {});
      const after = await page.evaluate((old) => {
        const canvases = document.querySelectorAll('#stage canvas');
        return { count: canvases.length, fresh: canvases[0] != old, fullscreen: !!document.fullscreenElement,
                 glError: window.velorinPage.glError(),
                 cursor: getComputedStyle(canvases[0]).cursor + ' ' + getComputedStyle(document.getElementById('stage')).cursor };
      }, before);
      check(after.count == 1 && after.fresh && after.fullscreen == fullscreen && after.glError == 0,
            'F1: one new canvas, the page ' + (fullscreen ? 'full screen' : 'back in its window') + ', no GL error (' +
            JSON.stringify(after) + ')');
      check(after.cursor == (fullscreen ? 'none none' : 'auto auto'),
            'F1: the pointer ' + (fullscreen ? 'hidden' : 'shown') + ' over the canvas and the stage (' + after.cursor + ')');
    }
    // Full screen left by the browser (its own Escape, which a page cannot see): the show
    // goes back to its window, and the next F1 goes full screen again.
    await page.keyboard.press('F1');
    check(await runTo(page, t += 1 / framesPerSecond) && await runTo(page, t += 0.5), 'F1 again: the show goes on');
    await page.waitForFunction(() => !!document.fullscreenElement, { timeout: 5000 }).catch(() => {});
    await page.evaluate(() => document.exitFullscreen());
    await page.waitForFunction(() => !document.fullscreenElement, { timeout: 5000 }).catch(() => {});
    check(await runTo(page, t += 0.5), 'the browser leaves full screen: the show goes on');
    await page.keyboard.press('F1');
    check(await runTo(page, t += 1 / framesPerSecond) && await runTo(page, t += 0.5), 'F1 after that: the show goes on');
    check(await page.waitForFunction(() => !!document.fullscreenElement, { timeout: 5000 }).then((h) => h.dispose(), () => false) !== false,
          'the first F1 after the browser left full screen goes full screen again');
    await page.keyboard.press('F1');
    check(await runTo(page, t += 1 / framesPerSecond) && await runTo(page, t += 0.5), 'F1 back to the window');
    await page.waitForFunction(() => !document.fullscreenElement, { timeout: 5000 }).catch(() => {});

    // Pressed and released between two passes: the loop handles every waiting message
    // before it looks at the keys, and a press whose release came in the same pass still
    // counts.
    await page.keyboard.press('Escape');
    const ranOn = await runTo(page, t + 2 / framesPerSecond);
    check(!ranOn, 'an Escape tap between two passes ends the loop at the next pass');
    await waitFor(page, () => window.velorinPage.state == 'ended', 10, 'the page knows the show ended');
    check(await page.evaluate(() => window.velorinPage.exitStatus) == 1, 'the show ended with status 1');
    check(await page.evaluate(() => !document.getElementById('ended').hidden &&
                              /the show has ended/.test(document.getElementById('ended').textContent)),
          'the page says that the show has ended and offers to play it again');
    check(await page.evaluate(() => document.querySelector('#stage canvas') == null), 'the show\'s canvas is gone');
    fs.mkdirSync(outDir, { recursive: true });
    await page.screenshot({ path: path.join(outDir, 'page-ended.png') });
    // Playing it again starts a fresh program, as a new process would be.
    await page.click('#again');
    if (await waitFor(page, () => window.velorinPage.state == 'running' && document.querySelector('#stage canvas') &&
                      document.getElementById('ended').hidden, 60, 'play it again starts the show anew')) {
      check(await runTo(page, 2.5) && await page.evaluate(() => window.velorinPage.glError()) == 0,
            'the show plays again from its start');
    }
  },

  async start(browser, port) {
    // Every read of what the engine says of its output (outputLatency, getOutputTimestamp):
    // Firefox answers them through its audio server under a lock its audio thread takes,
    // and a read while that thread is at work freezes the tab for good.
    const countOutputWords = (page) => page.evaluateOnNewDocument(() => {
      window.outputWords = 0;
      const proto = AudioContext.prototype;
      const latency = Object.getOwnPropertyDescriptor(proto, 'outputLatency');
      if (latency) Object.defineProperty(proto, 'outputLatency', { get() { window.outputWords++; return latency.get.call(this); } });
      const stamp = proto.getOutputTimestamp;
      if (stamp) proto.getOutputTimestamp = function() { window.outputWords++; return stamp.call(this); };
    });
    const { page, messages } = await openPage(browser, port, '?size=' + width + 'x' + height, undefined, countOutputWords);
    await waitFor(page, () => window.velorinPage && window.velorinPage.state == 'waiting', 60, 'the page loads the program');
    await new Promise((r) => setTimeout(r, 1000));
    const notice = await page.evaluate(() => ({
      shown: !document.getElementById('start').hidden,
      text: document.getElementById('start').textContent,
      state: window.velorinPage.state,
      canvas: document.querySelector('#stage canvas') != null,
    }));
    check(notice.shown && /the velorin demo by brask\^zarv for solvenda '05/.test(notice.text) &&
          /click or press a key/.test(notice.text), 'the start notice shows the title and asks for a click or key');
    check(/flashing lights/.test(notice.text), 'the start notice warns of the flashing lights');
    check(notice.state == 'waiting' && !notice.canvas, 'nothing starts before the gesture');
    fs.mkdirSync(outDir, { recursive: true });
    await page.screenshot({ path: path.join(outDir, 'page-start.png') });
    await page.mouse.click(400, 300);
    const started = await waitFor(page, () => window.velorinPage.state == 'running' && document.querySelector('#stage canvas'),
                                  20, 'a click starts the show');
    if (!started) {
      // What the page said, and where it stands, if it still answers.
      console.log(messages.map((m) => m.type + ': ' + m.text).join('\n'));
      const where = page.evaluate(() => ({ state: window.velorinPage.state, sound: window.velorinPage.soundStatus(),
                                           context: window.velorinPage.audioState() }));
      console.log('the page: ' + JSON.stringify(await Promise.race([where, new Promise((r) => setTimeout(() => r('no answer'), 5000))])));
      return;
    }
    if (started) {
      check(await page.evaluate(() => document.getElementById('start').hidden), 'the notice is gone');
      // The music plays from the click on, through Web Audio into the case's sound server,
      // and the meter follows it: from about its third second on, well above silence.
      await waitFor(page, () => window.velorinPage.instance.velorinHeard() > 3, 30, 'the music is heard to its third second');
      const readings = await meterReadings(page);
      const heard = await page.evaluate(() => ({
        state: window.velorinPage.state,
        silent: window.velorinPage.log.some((line) => /plays silently/.test(line)),
        context: window.velorinPage.audioState(),
        sound: window.velorinPage.soundStatus(),
        line: !document.getElementById('sound').hidden,
      }));
      const off = await offClockOver(page, 8);
      check(heard.state == 'running', 'the show runs on its own clock');
      check(readings.filter((r) => r > 0).length >= 8, 'the meter follows the music (readings ' + readings.join(' ') + ')');
      check(heard.context == 'running' && heard.sound == 'on' && !heard.silent && !heard.line,
            'the music plays through Web Audio, and no line says otherwise (' + JSON.stringify(heard) + ')');
      check(off.median != null && Math.abs(off.median) < 0.05, 'the music heard is where the show\'s clock says (' +
            off.text + ' off)');
      const words = await page.evaluate(() => window.outputWords);
      if (browserName == 'firefox') check(words == 0, 'Firefox is never asked for its output latency (asked ' + words + ' times)');
      else check(words > 0, 'Chromium is asked for its output latency (' + words + ' times)');
      await page.screenshot({ path: path.join(outDir, 'page-running.png') });
      // The audio context stops under the show (its output gone, the browser suspending
      // it): the music goes on silently on the page's clock, and the meter with it.
      await page.evaluate(() => window.velorinPage.instance.velorinAudio.context.suspend());
      await waitFor(page, () => window.velorinPage.audioState() == 'suspended', 10, 'the audio context is suspended');
      const after = await meterReadings(page);
      const state = await page.evaluate(() => ({ show: window.velorinPage.state, context: window.velorinPage.audioState() }));
      check(state.show == 'running' && state.context == 'suspended' && after.filter((r) => r > 0).length >= 8,
            'the audio context suspended, the meter still follows the music (readings ' + after.join(' ') +
            ', audio context ' + state.context + ')');
    }
    const trouble = consoleTrouble(messages);
    check(trouble.length == 0, 'no console error' + (trouble.length ? ': ' + trouble.map((m) => m.text).join(' | ') : ''));
  },

  // On the start notice, modifiers and Tab start nothing; another key (F1 here) starts the
  // show and only that: held on, its auto-repeat and its release do not reach the show
  // (F1 would switch it to full screen), and the next F1 does.
  async startkey(browser, port) {
    const { page, messages } = await openPage(browser, port, '?size=' + width + 'x' + height);
    if (!await waitFor(page, () => window.velorinPage && window.velorinPage.state == 'waiting', 60, 'the page loads the program'))
      return;
    for (const key of ['Shift', 'Control', 'Alt', 'Tab']) await page.keyboard.press(key);
    await new Promise((r) => setTimeout(r, 1500));
    check(await page.evaluate(() => window.velorinPage.state == 'waiting' && !document.getElementById('start').hidden),
          'Shift, Control, Alt and Tab leave the notice waiting');
    await page.keyboard.down('F1');
    const started = await waitFor(page, () => window.velorinPage.state == 'running' && document.querySelector('#stage canvas'),
                                  20, 'F1 starts the show');
    if (!started) return;
    const canvas = await page.evaluateHandle(() => document.querySelector('#stage canvas'));
    // Held: the keyboard repeats it, as it does after half a second.
    for (let i = 0; i < 5; i++) {
      await new Promise((r) => setTimeout(r, 100));
      await page.keyboard.down('F1');
    }
    await page.keyboard.up('F1');
    // Frames drawn after the release: the show has seen whatever reached it.
    await page.evaluate(() => new Promise((resolve) => {
      let frames = 0;
      const count = () => { if (++frames < 10) requestAnimationFrame(count); else resolve(); };
      requestAnimationFrame(count);
    }));
    check(await page.evaluate((c) => window.velorinPage.state == 'running' && document.querySelector('#stage canvas') == c &&
                              !document.fullscreenElement, canvas),
          'the F1 that started the show, held and released, does not reach it');
    await page.keyboard.press('F1');
    check(await waitFor(page, (c) => document.querySelector('#stage canvas') != c, 20, 'a new F1 reaches the show', canvas),
          'a new F1 switches the show to full screen');
    await canvas.dispose();
    // Back in the window (in full screen the browser keeps Escape for itself), Escape ends it.
    await page.keyboard.press('F1');
    await waitFor(page, () => !document.fullscreenElement, 20, 'F1 switches the show back to its window');
    await page.keyboard.press('Escape');
    check(await waitFor(page, () => window.velorinPage.state == 'ended', 20, 'Escape ends the show'), 'Escape ends the show');
    const trouble = consoleTrouble(messages);
    check(trouble.length == 0, 'no console error' + (trouble.length ? ': ' + trouble.map((m) => m.text).join(' | ') : ''));
  },

  // Escape on the start notice is a "no" to its warning: the page says the show was not
  // played and how to play it after all, and nothing starts, whatever is pressed or
  // clicked then; its button starts the show. The notice's own "don't play" does the
  // same.
  async decline(browser, port) {
    fs.mkdirSync(outDir, { recursive: true });
    const { page, messages } = await openPage(browser, port, '?size=' + width + 'x' + height);
    if (!await waitFor(page, () => window.velorinPage && window.velorinPage.state == 'waiting', 60, 'the page loads the program'))
      return;
    await page.keyboard.press('Escape');
    await waitFor(page, () => window.velorinPage.state == 'declined', 10, 'Escape declines the show');
    for (const key of ['a', 'Enter', ' ', 'F1']) await page.keyboard.press(key);
    await page.mouse.click(50, 50);
    await new Promise((r) => setTimeout(r, 1000));
    const declined = await notice(page);
    check(declined.state == 'declined' && declined.declined && !declined.start && !declined.canvas,
          'Escape on the notice declines the show; keys and clicks then start nothing (' + JSON.stringify(declined) + ')');
    check(/not played/.test(declined.text) && /play it after all/.test(declined.text) && /play the show/.test(declined.text),
          'the page says the show was not played and how to play it after all (' + declined.text + ')');
    await page.screenshot({ path: path.join(outDir, 'page-declined.png') });
    await page.click('#play-after-all');
    check(await waitFor(page, () => window.velorinPage.state == 'running' && document.querySelector('#stage canvas'), 20,
                        'its button starts the show'), 'the show plays after all, on the declined page\'s button');
    await page.keyboard.press('Escape');
    check(await waitFor(page, () => window.velorinPage.state == 'ended' && window.velorinPage.exitStatus == 1, 20,
                        'Escape ends the show'), 'Escape then ends the show');
    const trouble = consoleTrouble(messages);
    check(trouble.length == 0, 'no console error' + (trouble.length ? ': ' + trouble.map((m) => m.text).join(' | ') : ''));
    await page.close();

    const again = await openPage(browser, port, '?size=' + width + 'x' + height);
    await waitFor(again.page, () => window.velorinPage && window.velorinPage.state == 'waiting', 60, 'the page loads again');
    await again.page.click('#decline');
    await waitFor(again.page, () => window.velorinPage.state == 'declined', 10, '"don\'t play" declines the show');
    const button = await notice(again.page);
    check(button.state == 'declined' && button.declined && !button.canvas, 'the notice\'s "don\'t play" declines the show');
  },

  // With reduced motion asked for, the notice says that the show flickers all through, and
  // nothing but its button starts it: not a click on the notice, not a key.
  async motion(browser, port) {
    fs.mkdirSync(outDir, { recursive: true });
    const { page, messages } = await openPage(browser, port, '?size=' + width + 'x' + height);
    if (!await waitFor(page, () => window.velorinPage && window.velorinPage.state == 'waiting', 60, 'the page loads the program'))
      return;
    check(await page.evaluate(() => matchMedia('(prefers-reduced-motion: reduce)').matches), 'the browser asks for reduced motion');
    await page.mouse.click(400, 150);
    for (const key of ['a', 'Enter', ' ', 'F1']) await page.keyboard.press(key);
    await new Promise((r) => setTimeout(r, 1000));
    const shown = await notice(page);
    check(shown.state == 'waiting' && shown.start && !shown.canvas, 'a click on the notice and keys start nothing (' +
          JSON.stringify(shown) + ')');
    check(/reduced motion/.test(shown.text) && /flickers/.test(shown.text) && /only with the button/.test(shown.text) &&
          /play the show/.test(shown.text), 'the notice says the show flickers and starts only on its button (' + shown.text + ')');
    await page.screenshot({ path: path.join(outDir, 'page-reduced-motion.png') });
    await page.click('#play');
    check(await waitFor(page, () => window.velorinPage.state == 'running' && document.querySelector('#stage canvas'), 20,
                        'the button starts the show'), 'the notice\'s button starts the show');
    const trouble = consoleTrouble(messages);
    check(trouble.length == 0, 'no console error' + (trouble.length ? ': ' + trouble.map((m) => m.text).join(' | ') : ''));
  },

  // A phone: a touch screen, portrait, at its pixel ratio. The notice says tap, and a tap
  // on its button starts the show; the picture fits the page upright and turned; a tap
  // on the show shows two buttons for a few seconds, which switch full screen and end
  // the show as F1 and Escape do.
  async touch(browser, port) {
    fs.mkdirSync(outDir, { recursive: true });
    const page = await browser.newPage();
    const portrait = { width: 393, height: 851, deviceScaleFactor: 2.75, isMobile: true, hasTouch: true, isLandscape: false };
    await page.setViewport(portrait);
    const messages = [];
    page.on('console', (m) => messages.push({ type: m.type(), text: m.text() }));
    page.on('pageerror', (e) => messages.push({ type: 'pageerror', text: String(e) }));
    await page.goto('http://127.0.0.1:' + port + '/');
    if (!await waitFor(page, () => window.velorinPage && window.velorinPage.state == 'waiting', 60, 'the page loads the program'))
      return;
    const shown = await notice(page);
    check(/tap to start/.test(shown.text) && /a tap shows the buttons/.test(shown.text) && !/press a key|Escape/.test(shown.text),
          'the notice speaks of taps, not keys (' + shown.text + ')');
    await page.screenshot({ path: path.join(outDir, 'page-touch-notice.png') });
    const tapOn = async (selector) => {
      const box = await page.evaluate((s) => { const r = document.querySelector(s).getBoundingClientRect();
                                               return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; }, selector);
      await page.touchscreen.tap(box.x, box.y);
    };
    await tapOn('#play');
    if (!await waitFor(page, () => window.velorinPage.state == 'running' && document.querySelector('#stage canvas'), 20,
                       'a tap starts the show'))
      return;
    // The picture as large as fits, at 4:3, in the middle of the page.
    const fits = async (what, viewport) => {
      const ok = await waitFor(page, (w, h) => {
        const r = document.querySelector('#stage canvas').getBoundingClientRect();
        const scale = Math.min(w / 4, h / 3);
        return Math.abs(r.width - 4 * scale) <= 2 && Math.abs(r.height - 3 * scale) <= 2 &&
               Math.abs(r.x + r.width / 2 - w / 2) <= 1 && Math.abs(r.y + r.height / 2 - h / 2) <= 1;
      }, 20, what + ': the picture fits the page', viewport.width, viewport.height);
      const r = await page.evaluate(() => { const b = document.querySelector('#stage canvas').getBoundingClientRect();
                                            return [b.x, b.y, b.width, b.height].map(Math.round).join(' '); });
      check(ok, what + ' (' + viewport.width + 'x' + viewport.height + '): the 4:3 picture fills the page\'s width or height, ' +
            'in its middle (x y w h: ' + r + ')');
    };
    await fits('portrait', portrait);
    await page.touchscreen.tap(196, 300);
    check(await waitFor(page, () => !document.getElementById('controls').hidden, 5, 'a tap shows the buttons'),
          'a tap on the show shows its buttons');
    await page.screenshot({ path: path.join(outDir, 'page-touch-controls.png') });
    check(await waitFor(page, () => document.getElementById('controls').hidden, 15, 'the buttons go'),
          'the buttons go again after a few seconds');
    const landscape = Object.assign({}, portrait, { width: 851, height: 393, isLandscape: true });
    await page.setViewport(landscape);
    await fits('landscape', landscape);
    const canvas = await page.evaluateHandle(() => document.querySelector('#stage canvas'));
    await page.touchscreen.tap(425, 150);
    await waitFor(page, () => !document.getElementById('controls').hidden, 5, 'a tap shows the buttons again');
    await page.screenshot({ path: path.join(outDir, 'page-touch-landscape.png') });
    await tapOn('#control-fullscreen');
    check(await waitFor(page, (c) => !!document.fullscreenElement && document.querySelector('#stage canvas') != c, 20,
                        'full screen', canvas), 'the full-screen button switches the show to full screen, as F1');
    await canvas.dispose();
    await page.touchscreen.tap(425, 150);
    await waitFor(page, () => !document.getElementById('controls').hidden, 5, 'a tap shows the buttons in full screen');
    check(await page.evaluate(() => document.getElementById('control-fullscreen').textContent) == 'leave full screen',
          'in full screen the button offers to leave it');
    await tapOn('#control-end');
    check(await waitFor(page, () => window.velorinPage.state == 'ended', 20, 'the end button ends the show') &&
          await page.evaluate(() => window.velorinPage.exitStatus) == 1, 'the end button ends the show as Escape (status 1)');
    const trouble = consoleTrouble(messages);
    check(trouble.length == 0, 'no console error' + (trouble.length ? ': ' + trouble.map((m) => m.text).join(' | ') : ''));
  },

  // Cold starts: each a new browser with a new profile, as a visitor's first visit of the
  // day, the page opened, clicked, and its first seconds of music recorded from the case's
  // sound server. Every start is heard, and heard in step with the show's clock. Firefox
  // took 0.7 to 1.8 s from the click to a running audio context here; a page that gave up
  // sooner played silently.
  async sound(_, port) {
    if (!process.env.PULSE_SERVER) cannotRun('no sound server of its own (the case runs through tests/web/with_pulse.sh)');
    if (spawnSync('parec', ['--version']).status != 0) cannotRun('no parec (pulseaudio-utils)');
    const starts = Number(argument('starts', browserName == 'firefox' ? '10' : '3'));
    let heard = 0;
    const waits = [];
    for (let n = 1; n <= starts; n++) {
      const browser = await launchBrowser();
      browserProcess = browser.process();
      try {
        const { page, messages } = await openPage(browser, port, '?size=320x240');
        if (!await waitFor(page, () => window.velorinPage && window.velorinPage.state == 'waiting', 60, 'start ' + n + ': the page loads'))
          continue;
        const recording = recordSound();
        if (!await recording.attached(10)) {
          check(false, 'start ' + n + ': the recorder reaches the sound server');
          await recording.stop();
          continue;
        }
        await page.click('#play');
        const running = await waitFor(page, () => window.velorinPage.state == 'running', 30, 'start ' + n + ': the show starts');
        const wait = await page.evaluate(() => window.velorinPage.mainAt - window.velorinPage.clickedAt);
        const reached = running && await waitFor(page, () => window.velorinPage.instance.velorinHeard() > 1.8, 20,
                                                 'start ' + n + ': the music is heard to its second 1.8');
        const off = reached ? (await offClockOver(page, 5)).median : null;
        const status = await page.evaluate(() => window.velorinPage.soundStatus());
        const sound = await recording.stop();
        const trouble = consoleTrouble(messages);
        const ok = reached && status == 'on' && sound.peak >= 256 && off != null && Math.abs(off) < 0.05 && !trouble.length;
        if (ok) heard++;
        if (running) waits.push(wait);
        check(ok, 'start ' + n + ': the click to the show ' + (wait / 1000).toFixed(2) + ' s, sound ' + status +
              ', loudest sample recorded ' + sound.peak + ' in ' + sound.seconds.toFixed(1) + ' s, music ' +
              (off == null ? 'not heard' : (off * 1000).toFixed(0) + ' ms off the show\'s clock') +
              (trouble.length ? ', console: ' + trouble.map((m) => m.text).join(' | ') : ''));
      } finally {
        await browser.close();
      }
    }
    console.log(heard + ' of ' + starts + ' cold starts heard; from the click to the show: ' +
                waits.map((w) => (w / 1000).toFixed(2)).join(' ') + ' s');
  },

  // A start without a gesture (the notice's button clicked by a script of the page, not
  // by the visitor): the browser refuses the sound. The show plays silently, the meter
  // follows the music, a line says why, and nothing is thrown; a click on that line turns
  // the sound on, where the show's clock has got to. Until the line is clicked the test
  // evaluates nothing in the page (puppeteer's evaluations count as the visitor's
  // gestures): the page's own script reports, on its console.
  async refused(browser, port) {
    fs.mkdirSync(outDir, { recursive: true });
    const page = await browser.newPage();
    await page.setViewport({ width: 800, height: 600 });
    const messages = [];
    let report = null;
    const reported = new Promise((resolve) => page.on('console', (m) => {
      if (/^refused-case /.test(m.text())) resolve(report = JSON.parse(m.text().slice(13)));
      else messages.push({ type: m.type(), text: m.text() });
    }));
    page.on('pageerror', (e) => messages.push({ type: 'pageerror', text: String(e) }));
    await page.evaluateOnNewDocument(() => {
      const level = () => Math.floor((window.velorinPage.instance._velorin_web_sound_level() >>> 0) / 25600);
      const readings = [];
      const watch = () => {
        const p = window.velorinPage;
        // From the music's second 1.5 on, past its quiet start.
        if (!p || p.state != 'running' || p.instance._velorin_web_sound_seconds() < 1.5) { setTimeout(watch, 20); return; }
        readings.push(level());
        if (readings.length < 10) { setTimeout(watch, 200); return; }
        const line = document.getElementById('sound');
        console.log('refused-case ' + JSON.stringify({ sound: p.soundStatus(), context: p.audioState(), readings,
                                                       line: !line.hidden && line.innerText }));
      };
      const go = () => {
        if (window.velorinPage && window.velorinPage.state == 'waiting') {
          document.getElementById('play').click();
          watch();
        } else {
          setTimeout(go, 20);
        }
      };
      go();
    });
    await page.goto('http://127.0.0.1:' + port + '/?size=' + width + 'x' + height);
    await Promise.race([reported, new Promise((r) => setTimeout(r, 60000))]);
    if (!report) {
      check(false, 'the show starts without a gesture (not within 60 s)');
      return;
    }
    check(report.sound == 'refused' && report.context == 'suspended' && /did not allow sound/.test(report.line) &&
          /click to turn it on/.test(report.line), 'the show plays silently, and a line says the browser did not allow sound (' +
          JSON.stringify(report) + ')');
    check(report.readings.filter((r) => r > 0).length >= 8,
          'the meter follows the music, silently (readings ' + report.readings.join(' ') + ')');
    await page.screenshot({ path: path.join(outDir, 'page-sound-refused.png') });
    await page.click('#sound-on');
    const on = await waitFor(page, () => window.velorinPage.soundStatus() == 'on' && document.getElementById('sound').hidden &&
                             window.velorinPage.instance.velorinHeard() >= 0, 20, 'a click turns the sound on');
    const off = on ? await offClockOver(page, 8) : { median: null, text: 'nothing heard' };
    check(on && off.median != null && Math.abs(off.median) < 0.05,
          'a click on the line turns the sound on, in step with the show (' + off.text + ' off its clock)');
    check(await page.evaluate(() => window.velorinPage.state) == 'running', 'the show runs on');
    const trouble = consoleTrouble(messages);
    check(trouble.length == 0, 'nothing thrown, no console error' +
          (trouble.length ? ': ' + trouble.map((m) => m.text).join(' | ') : ''));
  },

  // Firefox with no sound server: its audio context stays suspended, as one that is still
  // starting does. The page waits, offers after a few seconds to play without sound,
  // starts nothing else meanwhile; then the show plays silently with a line saying so.
  async nosound(browser, port) {
    fs.mkdirSync(outDir, { recursive: true });
    const { page, messages } = await openPage(browser, port, '?size=' + width + 'x' + height);
    if (!await waitFor(page, () => window.velorinPage && window.velorinPage.state == 'waiting', 60, 'the page loads the program'))
      return;
    await page.click('#play');
    check(await waitFor(page, () => !document.getElementById('quiet').hidden, 20, 'the page offers to play without sound'),
          'while the sound does not start, the notice offers to play without it');
    const waiting = await notice(page);
    check(waiting.state == 'starting' && !waiting.canvas && /still starting its sound/.test(waiting.text),
          'meanwhile the show waits for the sound (' + JSON.stringify(waiting) + ')');
    await page.screenshot({ path: path.join(outDir, 'page-no-sound-yet.png') });
    await page.click('#quiet');
    if (!await waitFor(page, () => window.velorinPage.state == 'running' && document.querySelector('#stage canvas'), 20,
                       'the show starts without sound'))
      return;
    const line = await page.evaluate(() => !document.getElementById('sound').hidden && document.getElementById('sound').innerText);
    check(/No sound yet/.test(line), 'a line says there is no sound yet (' + line + ')');
    await page.screenshot({ path: path.join(outDir, 'page-no-sound-line.png') });
    await waitFor(page, () => window.velorinPage.instance._velorin_web_sound_seconds() >= 1.5, 20, 'the music is past its quiet start');
    const readings = await meterReadings(page);
    check(readings.filter((r) => r > 0).length >= 8, 'the meter follows the music, silently (readings ' + readings.join(' ') + ')');
    const trouble = consoleTrouble(messages);
    check(trouble.length == 0, 'no console error' + (trouble.length ? ': ' + trouble.map((m) => m.text).join(' | ') : ''));
  },

  // A tap of Escape far shorter than a frame, in real time at a size where every frame
  // takes long (software rendering), ends the show.
  async tap(browser, port) {
    const { page, messages } = await openPage(browser, port, '?size=1600x1200');
    if (!await waitFor(page, () => window.velorinPage && window.velorinPage.state == 'waiting', 60, 'the page loads the program'))
      return;
    await page.click('#start');
    if (!await waitFor(page, () => window.velorinPage.state == 'running' && document.querySelector('#stage canvas'), 60,
                       'a click starts the show'))
      return;
    // Frames are counted by the page's animation frames, which the show draws one each.
    const rate = await page.evaluate(() => new Promise((resolve) => {
      let frames = 0;
      const start = performance.now();
      const count = () => { if (++frames < 10) requestAnimationFrame(count); else resolve(frames * 1000 / (performance.now() - start)); };
      requestAnimationFrame(count);
    }));
    await page.keyboard.down('Escape');
    await new Promise((r) => setTimeout(r, 30));
    await page.keyboard.up('Escape');
    check(await waitFor(page, () => window.velorinPage.state == 'ended', 30, 'a 30 ms tap of Escape ends the show'),
          'a 30 ms tap of Escape at ' + rate.toFixed(1) + ' frames a second ends the show');
    check(await page.evaluate(() => window.velorinPage.exitStatus) == 1, 'the show ended with status 1');
  },

  // Without a size asked for, the canvas's drawing buffer follows the size the page shows
  // it at (its CSS size times the pixel ratio, up to the page's largest buffer), and the
  // whole buffer holds the picture: after the page grows, after full screen and back,
  // after the page shrinks and after it grows past the cap. In the cube phase the cube
  // turns in the middle of the picture: drawn in the window's pixels in a corner of a
  // larger buffer, or cut off in a smaller one, it would stand elsewhere. F1 starts the
  // scene anew (as on the desktop); the cube is there again two seconds later.
  async resize(browser, port) {
    const { page, messages } = await openPage(browser, port, '?test', { width: 640, height: 480 });
    if (!await waitFor(page, () => window.velorinPage && window.velorinPage.state == 'running' &&
                       document.querySelector('#stage canvas'), 60, 'the page starts in test mode'))
      return;
    fs.mkdirSync(outDir, { recursive: true });
    const rate = 15;
    let t = 16;
    check(await runTo(page, t, rate), 'the show runs to second ' + t);
    const shown = () => page.evaluate(() => {
      const canvas = document.querySelector('#stage canvas'), box = canvas.getBoundingClientRect();
      return { width: canvas.width, height: canvas.height, cssWidth: box.width, cssHeight: box.height,
               ratio: window.devicePixelRatio || 1, largest: window.velorinPage.largestBuffer(),
               fullscreen: !!document.fullscreenElement };
    });
    const first = await shown();
    check(first.width == 640 && first.height == 480, 'the canvas starts at the page\'s size (' + JSON.stringify(first) + ')');
    const f1 = async (on) => {
      await page.keyboard.press('F1');
      await runTo(page, t += 1 / rate, rate);
      await page.waitForFunction((f) => !!document.fullscreenElement == f, { timeout: 5000 }, on).catch(() => {});
    };
    // The page at a new size: the canvas is shown as large as fits, at 4:3.
    const resize = async (width, height) => {
      await page.setViewport({ width, height });
      const fits = Math.floor(640 * Math.min(width / 640, height / 480));
      await waitFor(page, (w) => Math.abs(document.querySelector('#stage canvas').getBoundingClientRect().width - w) < 1,
                    30, 'the canvas is shown ' + fits + ' pixels wide in a page of ' + width + 'x' + height, fits);
    };
    const steps = [
      ['a larger page', () => resize(1000, 760)],
      ['full screen', () => f1(true)],
      ['out of full screen', () => f1(false)],
      ['a smaller page', () => resize(400, 300)],
      ['a page far larger than the cap', () => resize(2400, 1800)],
    ];
    for (const [what, act] of steps) {
      await act();
      check(await runTo(page, t += /full screen/.test(what) ? 2 : 0.4, rate), 'the show runs on after ' + what);
      const size = await shown();
      // The buffer the page should have given it: the CSS size times the ratio, shrunk to the cap.
      let w = Math.round(size.cssWidth * size.ratio), h = Math.round(size.cssHeight * size.ratio);
      if (w * h > size.largest) {
        const shrink = Math.sqrt(size.largest / (w * h));
        w = Math.floor(w * shrink);
        h = Math.floor(h * shrink);
      }
      check(Math.abs(size.width - w) <= 1 && Math.abs(size.height - h) <= 1 && size.width * size.height <= size.largest,
            what + ': the drawing buffer is the canvas\'s size on the screen, within the cap (' + JSON.stringify(size) + ')');
      const after = await canvasPixels(page);
      writePng(path.join(outDir, 'resize-' + what.replace(/ /g, '-') + '.png'), after);
      const level = meanLevel(after), cube = cubeCentre(after);
      check(after.width == size.width && after.height == size.height && level > 5,
            what + ': a frame of the buffer\'s size, not black (' + after.width + 'x' + after.height + ', mean level ' +
            level.toFixed(1) + ')');
      check(cube.share > 0.0003 && Math.abs(cube.x - 0.5) < 0.08 && Math.abs(cube.y - 0.48) < 0.08,
            what + ': the cube turns in the middle of the buffer (' + (cube.share * 100).toFixed(2) + ' % of it, at ' +
            cube.x.toFixed(2) + ', ' + cube.y.toFixed(2) + ')');
    }
    check(await page.evaluate(() => window.velorinPage.glError()) == 0, 'no GL error');
    const trouble = consoleTrouble(messages);
    check(trouble.length == 0, 'no console error' + (trouble.length ? ': ' + trouble.map((m) => m.text).join(' | ') : ''));
  },

  // Eight showings, each started by a click and ended by Escape after a second, as a
  // visitor plays it again and again: each frees what it made. The memory of the
  // browser's processes after the eighth showing, once the browser has collected the
  // ended showings, may exceed that after the first by at most 40 MB in either browser
  // (one showing holds about 55 MB: its module's memory, canvas and context). Before the
  // browser collects them, each later showing may leave at most 40 MB: Firefox collects
  // only on its own timers, and a showing that decoded the music again (34 MB of
  // samples) and left its WebGL context to the collector left about 78 MB there.
  async replay(browser, port) {
    const { page, messages } = await openPage(browser, port, '?size=320x240');
    if (!await waitFor(page, () => window.velorinPage && window.velorinPage.state == 'waiting', 60, 'the page loads the program'))
      return;
    const memory = [];
    let unsettled = 0;
    const showings = 8;
    for (let n = 1; n <= showings; n++) {
      if (n == 1) await page.click('#start');
      else await page.click('#again');
      if (!await waitFor(page, () => window.velorinPage.state == 'running' && document.querySelector('#stage canvas'), 60,
                         'showing ' + n + ' starts'))
        return;
      await page.evaluate(() => (window.showings = window.showings || []).push(new WeakRef(window.velorinPage.instance)));
      await new Promise((r) => setTimeout(r, 1000));
      await page.keyboard.press('Escape');
      if (!await waitFor(page, () => window.velorinPage.state == 'ended', 20, 'Escape ends showing ' + n)) return;
      if (n == showings) unsettled = browserMemory();
      if (n == 1) memory.push(await settledMemory(page));
      if (n == showings) memory.push(await settledMemory(page, (bytes) => bytes - memory[0] <= 40 * 1048576));
    }
    // What the ended showings leave for the browser to collect, before it does: Firefox can
    // take a minute or more to get to it.
    console.log('browser processes as the last showing ended, before any collection was waited for: ' +
                megabytes(unsettled) + ' MB (' + ((unsettled - memory[0]) / (showings - 1) / 1048576).toFixed(1) +
                ' MB a showing more than after showing 1)');
    check(unsettled - memory[0] <= (showings - 1) * 40 * 1048576,
          'uncollected, each later showing leaves at most 40 MB');
    console.log('browser processes after showing 1: ' + megabytes(memory[0]) + ' MB, after showing ' + showings + ': ' +
                megabytes(memory[1]) + ' MB (' + ((memory[1] - memory[0]) / (showings - 1) / 1048576).toFixed(1) +
                ' MB a showing)');
    check(memory[1] - memory[0] <= 40 * 1048576, 'eight showings take at most 40 MB more than one');
    check(await page.evaluate(() => document.querySelectorAll('canvas').length) == 0, 'no canvas is left behind');
    const kept = await page.evaluate(() => window.showings.slice(0, -1).filter((r) => r.deref()).length);
    check(kept == 0, 'the modules of the earlier showings are gone (' + kept + ' of ' + (showings - 1) + ' kept)');
    if (browserName == 'chromium') {
      // What listens to the keys, the window and the document once the show has ended: only
      // the page's own listener on its button.
      const session = await page.createCDPSession();
      const listeners = {};
      for (const target of ['window', 'document']) {
        const { result } = await session.send('Runtime.evaluate', { expression: target });
        const found = await session.send('DOMDebugger.getEventListeners', { objectId: result.objectId });
        listeners[target] = found.listeners.map((l) => l.type).sort().join(' ');
      }
      check(listeners.window == '' && listeners.document == '',
            'no listener is left on the window or the document (' + JSON.stringify(listeners) + ')');
    }
    const trouble = consoleTrouble(messages);
    check(trouble.length == 0, 'no console error' + (trouble.length ? ': ' + trouble.map((m) => m.text).join(' | ') : ''));
  },

  // Not a test: how long a visitor waits. Each run opens the page afresh (nothing cached),
  // clicks the start notice as soon as it takes the click, and reads the page's own
  // marks: opened (navigation start) to ready for the click (the files downloaded, the
  // module compiled, the pictures and music decoded), and click to the first frame the
  // program hands to the browser (which shows it at its next paint). --rate N serves the
  // page at N KB/s.
  async startup(browser, port) {
    const runs = Number(argument('runs', '3'));
    const rate = Number(argument('rate', '0'));
    const results = [];
    for (let run = 1; run <= runs; run++) {
      const { page } = await openPage(browser, port, '');
      if (!await waitFor(page, () => window.velorinPage && window.velorinPage.state == 'waiting', 300, 'the page loads'))
        return;
      await page.click('#start');
      if (!await waitFor(page, () => window.velorinPage.firstFrameAt != null, 60, 'the first frame comes'))
        return;
      // The page starts the show once its audio context runs: without a sound server
      // Firefox's never does, so this runs through tests/web/with_pulse.sh.
      const marks = await page.evaluate(() => ({ ready: window.velorinPage.readyAt, clicked: window.velorinPage.clickedAt,
                                                 first: window.velorinPage.firstFrameAt,
                                                 audio: window.velorinPage.audioState() }));
      results.push(marks);
      console.log('run ' + run + ' in ' + browserName + (rate ? ' at ' + rate + ' KB/s' : ', no throttle') +
                  ': opened to ready ' + marks.ready.toFixed(0) + ' ms, click to first frame ' +
                  (marks.first - marks.clicked).toFixed(0) + ' ms (audio context: ' + marks.audio + ')');
      await page.close();
    }
    const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
    console.log('startup ' + browserName + ' ' + (rate ? rate + ' KB/s' : 'local') + ': opened to ready ' +
                median(results.map((m) => m.ready)).toFixed(0) + ' ms, click to first frame ' +
                median(results.map((m) => m.first - m.clicked)).toFixed(0) + ' ms (medians of ' + runs + ')');
  },

  async bench(browser, port) {
    const { page, running } = await startTestPage(browser, port);
    if (!running) return;
    const passes = Number(argument('passes', '240'));
    for (const [phase, second] of [['cube phase', 10], ['coil phase', 40]]) {
      await page.evaluate((s) => { for (let t = 1; t <= s; t++) window.velorinPage.runTo(t, 60); }, second);
      const ms = await page.evaluate((s, n) => {
        const gl = window.velorinPage.context();
        const pixel = new Uint8Array(4);
        gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
        const start = performance.now();
        window.velorinPage.runTo(s + n / 60, 60);
        gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
        return (performance.now() - start) / n;
      }, second, passes);
      console.log(phase + ' at ' + width + 'x' + height + ': ' + ms.toFixed(2) + ' ms a frame (' + (1000 / ms).toFixed(0) +
                  ' fps), over ' + passes + ' frames from second ' + second);
    }
  },
};

(async () => {
  if (!cases[testCase]) {
    console.log('FAIL: no case ' + testCase);
    process.exit(1);
  }
  const server = await serve();
  // The sound case starts browsers of its own, one for every cold start.
  const browser = testCase == 'sound' ? null : await launchBrowser();
  if (browser) browserProcess = browser.process();
  try {
    await cases[testCase](browser, server.address().port);
  } catch (e) {
    check(false, 'the case ran to its end: ' + (e && e.stack || e));
  } finally {
    if (browser) await browser.close();
    server.close();
  }
  if (testCase == 'bench' || testCase == 'startup') process.exit(failures ? 1 : 0);
  console.log(failures ? failures + ' check(s) failed' : 'all checks passed');
  process.exit(failures ? 1 : 0);
})();

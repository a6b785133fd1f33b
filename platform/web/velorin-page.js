// The page around the program: the start notice that waits for the user's gesture (a
// browser lets sound start only after one), the program started as a fresh module for
// every showing, the boxes, and the notice at the end with its offer to play again.
//
// URL parameters
//   size=WxH   the canvas (the show's window) in device pixels, kept whatever the page's
//              size; by default the largest 4:3 size that fits the page, times the
//              screen's pixel ratio, and its drawing buffer follows the page's size (and
//              full screen) from then on, so the show is drawn sharp at every size.
//   test       test mode: no start notice, the program on the virtual clock with silent
//              music, and window.velorinPage to drive it (see the end of this file).
//   seed=N     in test mode, the particles' random numbers from seed N (as
//              velorin-capture --seed N), not from the time of day.
'use strict';
(function() {
  var params = new URLSearchParams(location.search);
  var testMode = params.has('test');
  var stage = document.getElementById('stage');
  var startNotice = document.getElementById('start');
  var endedNotice = document.getElementById('ended');
  var boxes = document.getElementById('boxes');

  var page = {
    state: 'loading',     // loading, waiting (for the gesture), running, ended, failed
    exitStatus: null,
    boxes: [],            // every box shown: { text, caption, icon, yesNo }
    log: [],              // what the program wrote to its standard output and error
    instance: null,
    // When this showing's page became ready for the gesture, took it, and had its first
    // frame from the program (performance.now(); the benchmarks read them).
    readyAt: null,
    clickedAt: null,
    firstFrameAt: null,
  };

  var askedSize = /^(\d+)x(\d+)$/.exec(params.get('size') || '');

  // The most pixels the canvas's drawing buffer gets. Every frame of the show fills the
  // picture about six times over (the clear, three full-screen textured layers, the
  // particles), so its cost grows with the pixels. A software renderer (SwiftShader,
  // llvmpipe: machines without a GPU, or with it switched off) already takes 20 to 45 ms
  // a frame at 640 x 480 (docs/benchmarks.md): 800 x 600 is about the most that keeps it
  // near 20 frames a second. A GPU gets up to 1920 x 1440, more than the 4:3 picture of a
  // 1080p screen in full screen (1440 x 1080); beyond that (4K screens) the picture could
  // hardly be sharper to the eye, while the fill is still paid for.
  var largestBuffer = 1920 * 1440;

  function windowSize() {
    if (askedSize) return [+askedSize[1], +askedSize[2]];
    var ratio = window.devicePixelRatio || 1;
    var w = window.innerWidth, h = window.innerHeight;
    if (w * 3 > h * 4) w = h * 4 / 3; else h = w * 3 / 4;
    var pixels = w * ratio * h * ratio;
    if (pixels > largestBuffer) ratio *= Math.sqrt(largestBuffer / pixels);
    var width = Math.max(4, Math.floor(w * ratio / 4) * 4);
    return [width, width * 3 / 4];
  }

  var icons = { 1: '!', 2: '\u00d7', 3: 'i' };
  function showBox(text, caption, icon, yesNo, refuse) {
    page.boxes.push({ text: text, caption: caption, icon: icon, yesNo: yesNo });
    var box = document.createElement('div');
    box.className = 'box';
    box.setAttribute('role', 'alertdialog');
    var head = document.createElement('div');
    head.className = 'caption';
    head.textContent = caption;
    var body = document.createElement('div');
    body.className = 'text';
    if (icons[icon]) {
      var mark = document.createElement('span');
      mark.className = 'icon';
      mark.textContent = icons[icon];
      body.appendChild(mark);
    }
    body.appendChild(document.createTextNode(text));
    var buttons = document.createElement('div');
    buttons.className = 'buttons';
    var button = function(label, act) {
      var b = document.createElement('button');
      b.type = 'button';
      b.textContent = label;
      b.addEventListener('click', function() { box.remove(); if (act) act(); });
      buttons.appendChild(b);
      return b;
    };
    if (yesNo) { button('S\u00ed').focus(); button('No', refuse); }
    else button('OK');
    box.append(head, body, buttons);
    boxes.appendChild(box);
  }

  var wakeLock = null;
  function keepAwake(on) {
    if (on && !wakeLock && navigator.wakeLock) {
      navigator.wakeLock.request('screen').then(function(lock) { wakeLock = lock; }, function() {});
    } else if (!on && wakeLock) {
      wakeLock.release();
      wakeLock = null;
    }
  }

  // The showing's module lets go of everything it put into the page.
  function release() {
    if (page.instance && page.instance.velorinRelease) page.instance.velorinRelease();
    keepAwake(false);
  }

  function ended(status) {
    release();
    // Nothing of the ended showing stays reachable from the page.
    page.instance = null;
    page.state = 'ended';
    page.exitStatus = status;
    keepAwake(false);
    if (audio.context) audio.context.close();
    audio.context = null;
    if (document.fullscreenElement) document.exitFullscreen().catch(function() {});
    document.getElementById('ended-text').textContent =
      status == 0 ? 'the show has ended' : 'the show has ended (stopped before its end)';
    endedNotice.hidden = false;
    if (!testMode) document.getElementById('again').focus();
  }

  // The showing's audio context, made on the gesture itself: one made anywhere else stays
  // silent. The module reads it when the program starts its music.
  var audio = { context: null };
  function openAudio(fresh) {
    if (fresh) audio = { context: null };
    if (testMode || typeof AudioContext == 'undefined') return;
    try {
      audio.context = new AudioContext({ sampleRate: 44100, latencyHint: 'playback' });
      audio.context.resume();
    } catch (e) {
      audio.context = null;
    }
  }

  function dropSilentAudio() {
    if (!audio.context || audio.context.state == 'running') return;
    audio.context.close().catch(function() {});
    audio.context = null;
  }

  // The program's files, fetched once by the page for every showing, with their progress
  // on the notice: the module's data (velorin.data) and its code (velorin.wasm).
  var downloads = null;
  function download(name, progress) {
    return fetch(name).then(function(response) {
      if (!response.ok) throw new Error(name + ': ' + response.status + ' ' + response.statusText);
      var total = +response.headers.get('Content-Length') || 0;
      progress(name, 0, total);
      if (!response.body || !response.body.getReader) return response.arrayBuffer();
      var reader = response.body.getReader(), parts = [], received = 0;
      var next = function() {
        return reader.read().then(function(chunk) {
          if (chunk.done) {
            var whole = new Uint8Array(received), at = 0;
            parts.forEach(function(part) { whole.set(part, at); at += part.length; });
            return whole.buffer;
          }
          parts.push(chunk.value);
          received += chunk.value.length;
          progress(name, received, Math.max(total, received));
          return next();
        });
      };
      return next();
    });
  }

  function fetchProgram() {
    if (downloads) return downloads;
    var sizes = {};
    var progress = function(name, received, total) {
      sizes[name] = [received, total];
      var got = 0, all = 0;
      for (var n in sizes) { got += sizes[n][0]; all += sizes[n][1]; }
      if (all > 0 && page.state == 'loading')
        prompt.textContent = 'loading the show: ' + Math.floor(got * 100 / all) + '% of ' + (all / 1048576).toFixed(1) + ' MB';
    };
    downloads = Promise.all([download('velorin.data', progress), download('velorin.wasm', progress)]);
    return downloads;
  }

  // A page that cannot show the show says why, in place of the notice.
  function cannotShow(heading, text) {
    page.state = 'failed';
    startNotice.hidden = false;
    startNotice.classList.add('failed');
    startNotice.querySelector('h1').textContent = heading;
    prompt.textContent = text;
    document.getElementById('start-keys').textContent = '';
    document.getElementById('start-warning').hidden = true;
  }

  // Whether the browser draws WebGL at all; a software renderer lowers the largest
  // drawing buffer. The context is let go of at once: a browser holds a limited number.
  function hasWebGL() {
    try {
      var canvas = document.createElement('canvas');
      var gl = canvas.getContext('webgl') || canvas.getContext('experimental-webgl');
      if (!gl) return false;
      var info = gl.getExtension('WEBGL_debug_renderer_info');
      var renderer = String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER));
      if (/swiftshader|llvmpipe|softpipe|software|basic render/i.test(renderer)) largestBuffer = 800 * 600;
      var lose = gl.getExtension('WEBGL_lose_context');
      if (lose) lose.loseContext();
      return true;
    } catch (e) {
      return false;
    }
  }

  // The warnings Emscripten's GL layer prints on every start are about the toolchain, not
  // the show.
  function toolchainChatter(text) { return /^WARNING: using emscripten GL /.test(text); }

  // The pictures and music as the browser decoded them for the first showing, for every
  // later one (platform/web/library_velorin.js).
  var decoded = {};

  // One showing: a new module, as a new process, with its own canvas and its own data.
  function load(runAtOnce) {
    page.state = 'loading';
    page.exitStatus = null;
    var ready = fetchProgram().then(function(files) { return createVelorin({
      // A copy of the data for each showing: the module's file system takes it over.
      getPreloadedPackage: function() { return files[0].slice(0); },
      wasmBinary: files[1],
      velorinTitle: document.querySelector('#start h1').textContent,
      velorinStage: stage,
      velorinTest: testMode,
      velorinSeed: testMode && params.has('seed') ? params.get('seed') : null,
      velorinWindowSize: windowSize(),
      velorinFixedSize: !!askedSize,
      velorinLargestBuffer: largestBuffer,
      velorinShowBox: showBox,
      velorinKeepAwake: keepAwake,
      velorinAudio: audio,
      velorinDecoded: decoded,
      velorinPresented: function() { page.firstFrameAt = performance.now(); },
      noInitialRun: !runAtOnce,
      print: function(text) { page.log.push(text); console.log(text); },
      printErr: function(text) { if (toolchainChatter(text)) return; page.log.push(text); console.warn(text); },
      onExit: ended,
      onAbort: function(what) { release(); page.instance = null; page.state = 'failed'; console.error('velorin: the program failed: ' + what); },
    }); });
    ready.then(function(instance) {
      page.instance = instance;
      if (page.state == 'loading') {
        page.readyAt = performance.now();
        page.state = runAtOnce ? 'running' : 'waiting';
        prompt.textContent = 'click or press a key';
      }
    }, function(e) {
      if (location.protocol == 'file:')
        cannotShow('This page has to come from a web server',
                   'It was opened from a file, and the browser refuses to load the show\'s files that way. ' +
                   'Serve this folder instead (./scripts/web does, or python3 -m http.server in it) and open ' +
                   'the address it prints.');
      else
        cannotShow('The show could not be loaded', 'Its files did not arrive (' + (e && e.message || e) + '). ' +
                   'Reload the page to try again.');
    });
    return ready;
  }

  var prompt = document.getElementById('start-prompt');
  if (!hasWebGL()) {
    cannotShow('This browser cannot show the show',
               'The show draws with WebGL, which this browser does not offer or has switched off. Switch ' +
               'WebGL (hardware acceleration) on, or open the page in another browser; or watch the show ' +
               'as a video, which velorin-capture renders (see the README).');
  } else if (testMode) {
    load(true);
  } else {
    // The module loads while the notice waits; the gesture starts sound, then the program.
    var loading = load(false);
    startNotice.hidden = false;
    var started = false;
    // Keys that only modify others, or move the focus (Alt+Tab away), start nothing.
    var notAKey = /^(Shift|Control|Alt|AltGraph|Meta|OS|Hyper|Super|CapsLock|NumLock|ScrollLock|Fn|FnLock|Tab|Unidentified|Dead)$/;
    var start = function(e) {
      // The notice takes the gesture once the show can start.
      if (started || page.state != 'waiting') return;
      if (e.type == 'keydown' && (notAKey.test(e.key) || e.altKey || e.ctrlKey || e.metaKey)) return;
      started = true;
      page.clickedAt = performance.now();
      // The gesture is the page's: the show never sees it (its listeners come later, and
      // the key's auto-repeat and release are kept from it by the back end).
      e.preventDefault();
      e.stopPropagation();
      openAudio(false);
      startNotice.hidden = true;
      startWhenSounding(loading);
      loading = null;
      window.removeEventListener('keydown', start, true);
    };
    startNotice.addEventListener('click', start);
    window.addEventListener('keydown', start, true);
  }

  function startWhenSounding(loading) {
    // The show's clock starts with the sound: the program starts once the audio context
    // runs, or a second later without it. A context still not running then (no sound
    // output, as Firefox without a sound server) is closed: the music plays silently on
    // the page's clock, as without a device, and the pictures still follow it.
    var sounding = audio.context ? Promise.race([audio.context.resume(), new Promise(function(r) { setTimeout(r, 1000); })])
                                     .catch(function() {})
                                     .then(function() { dropSilentAudio(); })
                                 : Promise.resolve();
    Promise.all([loading, sounding]).then(function(ready) {
      page.state = 'running';
      ready[0].callMain([]);
    });
  }

  document.getElementById('again').addEventListener('click', function() {
    page.clickedAt = performance.now();
    page.firstFrameAt = null;
    endedNotice.hidden = true;
    boxes.textContent = '';
    openAudio(true);
    if (testMode) load(true);
    else startWhenSounding(load(false));
  });

  // Test mode's handle on the program. runTo(seconds, framesPerSecond) draws the passes
  // of the frames up to that second on the virtual clock (as velorin-capture would at that
  // rate) and answers whether the show still runs; pixels() reads the canvas back, rows
  // bottom first, as base64 RGBA; level() is the music meter now; glError() is WebGL's.
  if (testMode) {
    page.runTo = function(seconds, framesPerSecond) {
      try {
        return !!page.instance && page.instance._velorin_web_run_to(seconds, framesPerSecond) == 1;
      } catch (e) {
        if (e && (e.name == 'ExitStatus' || e == 'unwind')) return false;
        throw e;
      }
    };
    page.level = function() { return page.instance._velorin_web_sound_level() >>> 0; };
    page.context = function() { return page.instance.ctx; };
    page.glError = function() { var gl = page.instance && page.instance.ctx; return gl ? gl.getError() : -1; };
    page.pixels = function() {
      page.instance.velorinFlushGL();
      var gl = page.instance.ctx;
      var w = gl.drawingBufferWidth, h = gl.drawingBufferHeight;
      var data = new Uint8Array(w * h * 4);
      gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, data);
      var text = '';
      for (var i = 0; i < data.length; i += 0x8000) text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
      return { width: w, height: h, rgba: btoa(text) };
    };
  }
  // The most pixels the canvas's drawing buffer may have here.
  page.largestBuffer = function() { return largestBuffer; };
  // The state of this showing's audio context: running, suspended, closed, or none.
  page.audioState = function() { return audio.context ? audio.context.state : 'none'; };
  window.velorinPage = page;
})();

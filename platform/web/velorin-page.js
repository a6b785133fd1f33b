// The page around the program: the start notice (in index.html itself, so that it shows
// before any code arrives) with its warning, the download's progress and the choice to
// play or not; the sound, which a browser lets start only on a gesture and which some
// browsers take seconds to start; the program started as a fresh module for every
// showing; the buttons a finger needs during the show; the boxes; and the notice at the
// end with its offer to play again. Without WebGL it offers the recording of the show
// where one is served beside the page.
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
  var declinedNotice = document.getElementById('declined');
  var endedNotice = document.getElementById('ended');
  var boxes = document.getElementById('boxes');
  var prompt = document.getElementById('start-prompt');
  var progressBar = document.getElementById('start-progress');
  var playButton = document.getElementById('play');
  var declineButton = document.getElementById('decline');
  var quietButton = document.getElementById('quiet');
  var playAfterAll = document.getElementById('play-after-all');
  var soundLine = document.getElementById('sound');
  var soundButton = document.getElementById('sound-on');
  var controls = document.getElementById('controls');

  var page = {
    // loading, waiting (for the gesture), starting (its sound), running, ended, declined,
    // failed (the page cannot show the show), video (the recording plays instead)
    state: 'loading',
    exitStatus: null,
    boxes: [],            // every box shown: { text, caption, icon, yesNo }
    log: [],              // what the program wrote to its standard output and error
    instance: null,
    // When this showing's page became ready for the gesture, took it, and had its first
    // frame from the program (performance.now(); the benchmarks read them).
    readyAt: null,
    clickedAt: null,
    mainAt: null,         // when the program started (and its music with it)
    firstFrameAt: null,
  };

  var askedSize = /^(\d+)x(\d+)$/.exec(params.get('size') || '');
  var media = function(query) { return !!(window.matchMedia && window.matchMedia(query).matches); };
  // The visitor's system asks for as little motion as may be: the show, which cannot
  // give it, then starts only on its button.
  var reducedMotion = media('(prefers-reduced-motion: reduce)');
  // A phone or tablet: its visitors tap, and have no keys for the show.
  var touchDevice = media('(pointer: coarse)');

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

  // dialogs::Icon's Warning, Error and Information (dialogs_web.cpp checks the numbers).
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
    closeAudio();
    hideControls();
    if (document.fullscreenElement) document.exitFullscreen().catch(function() {});
    document.getElementById('ended-text').textContent =
      status == 0 ? 'the show has ended' : 'the show has ended (stopped before its end)';
    endedNotice.hidden = false;
    if (!testMode) document.getElementById('again').focus();
  }

  // ---- Sound ----
  //
  // The showing's audio context is made on the gesture itself: a browser lets only a
  // context made or resumed on one start. The module reads audio.context whenever it
  // plays or reads the audio clock, so a context made later (the visitor's click that
  // turns the sound on) takes over at once. What the context is doing:
  //   on        it runs: the music is heard
  //   starting  the browser is still opening its sound output, or its clock has not
  //             started to move (clockRuns). Chromium takes up to a second, Firefox up
  //             to about two from a cold start, and one with no sound output at all
  //             never gets there: nothing tells the two apart, so the page never gives
  //             up on it (see startWhenSounding)
  //   refused   the browser will not start it without a gesture: Firefox says so
  //             (navigator.getAutoplayPolicy), and Chromium refuses every context of a
  //             page that has had no user activation at all
  //   failed    it could not be made, its start was rejected, or it closed; `reason`
  //             holds the browser's own words
  //   missing   the browser has no Web Audio
  //   none      test mode: the music is silent by design
  var webAudio = typeof AudioContext != 'undefined';
  var audio = { context: null, runs: clockRuns, time: clockTime };
  var sound = { reason: '' };

  // Whether the context's clock runs. A context may say "running" before its output has
  // started: Chromium's clock then stands still for most of a second. Music placed on
  // such a clock would be heard that far behind the pictures until the output noticed,
  // seconds later, and moved it. So the clock counts as running once it has moved for a
  // tenth of a second at the pace of real time; the module follows no other
  // (library_velorin.js).
  var pace = null;
  function clockRuns() {
    var context = audio.context;
    if (!context || context.state != 'running') {
      pace = null;
      return false;
    }
    if (pace && pace.context == context && pace.steady) return true;
    var now = performance.now() / 1000, time = context.currentTime;
    clockTime();
    if (!pace || pace.context != context) {
      pace = { context: context, first: time, from: null, steady: false };
      return false;
    }
    if (!pace.from) {
      if (time > pace.first) pace.from = { now: now, time: time };
      return false;
    }
    var real = now - pace.from.now, heard = time - pace.from.time;
    if (real < 0.1) return false;
    // The clock moves a callback of the audio thread at a time (10 to 20 ms).
    if (Math.abs(heard - real) <= 0.03 + 0.05 * real) pace.steady = true;
    else pace.from = { now: now, time: time };
    return pace.steady;
  }

  // The context's clock now. Firefox moves currentTime on the page's thread, between its
  // tasks: after a long one (the program's start reads the whole music through, a tenth
  // of a second) it still says where the clock was when the task began. So a reading
  // that has not moved since it was first seen is taken as that much further on, up to
  // a quarter of a second (beyond that the clock has stopped, and is let say so). Never
  // more than the clock has really run: it moved, at the latest, when it was first seen.
  var seen = null;
  function clockTime() {
    var context = audio.context;
    if (!context) return 0;
    var now = performance.now() / 1000, time = context.currentTime;
    if (!seen || seen.context != context || seen.time != time) {
      seen = { context: context, time: time, at: now };
      return time;
    }
    return time + Math.min(0.25, now - seen.at);
  }

  function soundStatus() {
    if (testMode) return 'none';
    if (!webAudio) return 'missing';
    var context = audio.context;
    if (!context) return sound.reason ? 'failed' : 'none';
    if (context.state == 'running') return clockRuns() ? 'on' : 'starting';
    if (context.state == 'closed' || sound.reason) return 'failed';
    if (refused(context)) return 'refused';
    return 'starting';
  }

  function refused(context) {
    if (navigator.getAutoplayPolicy) {
      try { return navigator.getAutoplayPolicy(context) == 'disallowed'; } catch (e) {}
    }
    return !!navigator.userActivation && !navigator.userActivation.hasBeenActive;
  }

  function reasonOf(e) {
    return String(e && (e.message || e.name) || e || 'unknown');
  }

  // The context's start, caught: a refusal or a failure is said on the page, never thrown.
  function resume(context) {
    context.resume().then(updateSoundLine, function(e) {
      if (audio.context != context) return;
      sound.reason = reasonOf(e);
      updateSoundLine();
    });
  }

  function openAudio() {
    if (testMode || !webAudio) return;
    closeAudio();
    try {
      audio.context = new AudioContext({ sampleRate: 44100, latencyHint: 'playback' });
    } catch (e) {
      sound.reason = reasonOf(e);
      return;
    }
    audio.context.onstatechange = updateSoundLine;
    resume(audio.context);
  }

  function closeAudio() {
    var context = audio.context;
    audio.context = null;
    sound.reason = '';
    if (context) {
      context.onstatechange = null;
      context.close().catch(function() {});
    }
  }

  // The visitor's click (a gesture) on the line that says why there is no sound: a
  // refused context may start now; one that failed or never started is made anew, which
  // opens the browser's sound output again.
  function soundAgain() {
    var status = soundStatus();
    if (status == 'on' || status == 'missing' || status == 'none') return;
    if (status == 'refused') resume(audio.context);
    else openAudio();
    updateSoundLine();
  }

  // The line over the show while it runs without sound, saying why.
  var soundWatch = null;
  function updateSoundLine() {
    var status = soundStatus();
    var quiet = page.state == 'running' && status != 'on' && status != 'none';
    soundLine.hidden = !quiet;
    if (!quiet) return;
    var click = touchDevice ? 'tap' : 'click';
    var text = {
      refused: 'The browser did not allow sound: ' + click + ' to turn it on',
      failed: 'No sound (' + sound.reason + '): ' + click + ' to try again',
      starting: 'No sound yet: the browser has not started its sound output. ' + click[0].toUpperCase() +
                click.slice(1) + ' to try again',
      missing: 'No sound: this browser has no Web Audio',
    }[status] || 'No sound (' + status + ')';
    if (status == 'failed' && !sound.reason) text = 'No sound: the browser closed its sound output. ' +
                                                    click[0].toUpperCase() + click.slice(1) + ' to try again';
    if (soundButton.textContent != text) soundButton.textContent = text;
    soundButton.disabled = status == 'missing';
  }
  soundButton.addEventListener('click', function(e) {
    e.stopPropagation();
    soundAgain();
  });

  // ---- The program's files ----
  //
  // Fetched by the page, once for every showing, with the progress of all of them on the
  // notice: the module's code (velorin.js, run as a script once here, and velorin.wasm)
  // and its data (velorin.data). The page's own two files are in by then. A server may
  // send them compressed; what arrives is counted as it was built, by the sizes the build
  // wrote in here, since a compressed answer's length is not the file's.
  var builtSizes = /*sizes*/{}/*sizes*/;

  function download(name, progress) {
    return fetch(name).then(function(response) {
      if (!response.ok) throw new Error(name + ': ' + response.status + ' ' + response.statusText);
      var encoded = (response.headers.get('Content-Encoding') || 'identity') != 'identity';
      var total = builtSizes[name] || (encoded ? 0 : +response.headers.get('Content-Length') || 0);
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

  // The page's own files, already in: their sizes as the browser decoded them.
  function pageFiles() {
    var sizes = {};
    try {
      var entries = performance.getEntriesByType('navigation').concat(performance.getEntriesByType('resource'));
      entries.forEach(function(entry) {
        if (entry.entryType == 'navigation' || /\/velorin-page\.js(\?|$)/.test(entry.name))
          if (entry.decodedBodySize > 0) sizes[entry.name] = [entry.decodedBodySize, entry.decodedBodySize];
      });
    } catch (e) {}
    return sizes;
  }

  // Runs the module's code as a script of the page; it defines createVelorin.
  function runScript(bytes) {
    return new Promise(function(resolve, reject) {
      var url = URL.createObjectURL(new Blob([bytes], { type: 'text/javascript' }));
      var script = document.createElement('script');
      script.onload = function() { URL.revokeObjectURL(url); resolve(); };
      script.onerror = function() { URL.revokeObjectURL(url); reject(new Error('velorin.js did not run')); };
      script.src = url;
      document.head.appendChild(script);
    });
  }

  var downloads = null;
  function fetchProgram() {
    if (downloads) return downloads;
    var sizes = pageFiles();
    var progress = function(name, received, total) {
      sizes[name] = [received, total];
      var got = 0, all = 0;
      for (var n in sizes) { got += sizes[n][0]; all += sizes[n][1]; }
      if (all > 0 && page.state == 'loading') {
        progressBar.value = got / all;
        prompt.textContent = 'loading the show: ' + Math.floor(got * 100 / all) + '% of ' + (all / 1048576).toFixed(1) + ' MB';
      }
    };
    var code = download('velorin.js', progress).then(runScript);
    downloads = Promise.all([download('velorin.data', progress), download('velorin.wasm', progress), code]);
    return downloads;
  }

  // ---- When the show cannot be shown ----

  // A page that cannot show the show says why, in place of the notice.
  function cannotShow(heading, text) {
    page.state = 'failed';
    startNotice.hidden = false;
    declinedNotice.hidden = true;
    startNotice.classList.add('failed');
    startNotice.querySelector('h1').textContent = heading;
    prompt.textContent = text;
    progressBar.hidden = true;
    playButton.hidden = declineButton.hidden = quietButton.hidden = true;
    document.getElementById('start-keys').textContent = '';
    document.getElementById('start-warning').hidden = true;
    document.getElementById('start-motion').hidden = true;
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

  // How this browser turns WebGL on, as far as the page can tell which browser it is.
  function howToTurnOnWebGL() {
    var agent = navigator.userAgent || '';
    if (/Firefox\//.test(agent))
      return 'in Firefox: in Settings, General, Performance, let it use hardware acceleration, and in ' +
             'about:config set webgl.disabled to false; then reload this page.';
    if (/Chrome\/|Chromium\//.test(agent))
      return 'in Chrome, Chromium or Edge: in Settings, System, switch on "Use graphics acceleration when ' +
             'available" and restart the browser (chrome://gpu then shows WebGL as available); then reload this page.';
    return 'by switching on hardware (graphics) acceleration in the browser\'s settings; then reload this page.';
  }

  // Without WebGL: the recording of the show (velorin.mp4, which scripts/web --video
  // renders beside the page) where the server has one, and how to turn WebGL on.
  function withoutWebGL() {
    cannotShow('This browser cannot show the show',
               'The show draws with WebGL, which this browser does not offer or has switched off. To turn it on ' +
               howToTurnOnWebGL() + ' Or open the page in another browser.');
    var offer = function() {
      if (page.state != 'failed') return;
      prompt.textContent = 'The show draws with WebGL, which this browser does not offer or has switched off, ' +
                           'but a recording of it is here.';
      var how = document.getElementById('start-keys');
      how.textContent = 'To see it drawn live instead, turn WebGL on ' + howToTurnOnWebGL();
      document.getElementById('start-warning').hidden = false;
      var play = document.getElementById('play');
      play.textContent = 'play the recording';
      play.disabled = false;
      play.hidden = false;
      play.addEventListener('click', function() {
        if (page.state != 'failed') return;
        page.state = 'video';
        startNotice.hidden = true;
        var video = document.createElement('video');
        video.src = 'velorin.mp4';
        video.controls = true;
        video.playsInline = true;
        video.setAttribute('aria-label', document.title);
        stage.appendChild(video);
        video.play().catch(function() {});
      });
    };
    fetch('velorin.mp4', { method: 'HEAD' }).then(function(response) {
      if (response.ok && !/^text\//.test(response.headers.get('Content-Type') || '')) offer();
    }, function() {});
  }

  // The warnings Emscripten's GL layer prints on every start are about the toolchain, not
  // the show.
  function toolchainChatter(text) { return /^WARNING: using emscripten GL /.test(text); }

  // The pictures and music as the browser decoded them for the first showing, for every
  // later one (platform/web/library_velorin.js).
  var decoded = {};

  // One showing: a new module, as a new process, with its own canvas and its own data.
  var pending = null;  // the latest showing's module, once it is made
  function load(runAtOnce) {
    page.exitStatus = null;
    page.instance = null;
    var ready = pending = fetchProgram().then(function(files) { return createVelorin({
      // A copy of the data for each showing: the module's file system takes it over.
      getPreloadedPackage: function() { return files[0].slice(0); },
      wasmBinary: files[1],
      locateFile: function(name) { return name; },
      velorinTitle: document.querySelector('#start h1').textContent,
      velorinStage: stage,
      velorinTest: testMode,
      velorinSeed: testMode && params.has('seed') ? params.get('seed') : null,
      velorinWindowSize: windowSize(),
      velorinFixedSize: !!askedSize,
      velorinLargestBuffer: largestBuffer,
      velorinShowBox: showBox,
      velorinKeepAwake: keepAwake,
      velorinAudio: webAudio ? audio : null,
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
      if (runAtOnce) {
        page.state = 'running';
      } else if (page.state == 'loading') {
        page.readyAt = performance.now();
        page.state = 'waiting';
        waitForTheGesture();
      }
      playButton.disabled = playAfterAll.disabled = false;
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

  // ---- The start notice ----

  function waitForTheGesture() {
    progressBar.hidden = true;
    prompt.textContent = reducedMotion ? 'press "play the show" to start it' :
                         touchDevice ? 'tap to start' : 'click or press a key';
  }

  function describeNotice() {
    if (touchDevice) document.getElementById('start-keys').textContent =
      'During the show, a tap shows the buttons that end it and switch full screen';
    if (reducedMotion) {
      document.getElementById('start-motion').hidden = false;
      startNotice.classList.add('explicit');
    }
  }

  // Keys that only modify others, or move the focus (Alt+Tab away), start nothing.
  var notAKey = /^(Shift|Control|Alt|AltGraph|Meta|OS|Hyper|Super|CapsLock|NumLock|ScrollLock|Fn|FnLock|Tab|Unidentified|Dead)$/;

  // The gesture that starts the show is the page's: the show never sees it (its listeners
  // come later, and the key's auto-repeat and release are kept from it by the back end).
  function takeGesture(e) {
    page.clickedAt = performance.now();
    e.preventDefault();
    e.stopPropagation();
  }

  function start(e) {
    if (page.state != 'waiting') return;
    takeGesture(e);
    openAudio();
    startWhenSounding(pending);
  }

  // Escape, or the "don't play" button, on the notice: a "no" to the warning. The program
  // goes on loading, so that playing it after all starts at once.
  function decline() {
    if (page.state != 'loading' && page.state != 'waiting' && page.state != 'starting') return;
    // The module made for this showing has not run: playing after all runs it.
    if (page.state == 'starting') closeAudio();
    page.state = 'declined';
    noticeKeys(false);
    startNotice.hidden = true;
    declinedNotice.hidden = false;
  }

  // The notice listens to the keys only while it is up: the show's keys are the show's,
  // and an ended page keeps no listener of its own on the window.
  function noticeKeys(on) {
    if (on) window.addEventListener('keydown', onNoticeKey, true);
    else window.removeEventListener('keydown', onNoticeKey, true);
  }

  function onNoticeKey(e) {
    if (page.state != 'loading' && page.state != 'waiting' && page.state != 'starting') return;
    if (e.key == 'Escape' && !e.altKey && !e.ctrlKey && !e.metaKey) {
      takeGesture(e);
      decline();
      return;
    }
    if (page.state != 'waiting' || reducedMotion) return;
    if (notAKey.test(e.key) || e.altKey || e.ctrlKey || e.metaKey) return;
    // The buttons take their own Enter and Space.
    if (e.target == declineButton || e.target == quietButton) return;
    start(e);
  }

  // ---- Starting ----

  // The show's clock starts with the sound: the program starts once the audio context
  // runs, at once when the browser has refused it or it failed (silently then, saying
  // why; a click turns it on later, in step), and, while the context is still starting,
  // as long as that takes. A context that has not started after 3 s may never start (no
  // sound output at all): the notice then also offers to play without sound, and the
  // music joins the pictures in step if the context does start after all.
  var startAttempt = 0;
  var quietAfterMs = 3000;
  var withoutSound = false;
  function startWhenSounding(ready) {
    var attempt = ++startAttempt;
    page.state = 'starting';
    noticeKeys(true);
    withoutSound = false;
    startNotice.hidden = false;
    declinedNotice.hidden = true;
    prompt.textContent = 'starting the sound';
    progressBar.hidden = playButton.hidden = true;
    var since = performance.now();
    ready.then(function(instance) {
      var poll = function() {
        if (attempt != startAttempt || page.state != 'starting') return;
        if (soundStatus() == 'starting' && !withoutSound) {
          if (performance.now() - since >= quietAfterMs && quietButton.hidden) {
            prompt.textContent = 'the browser is still starting its sound output';
            quietButton.hidden = false;
          }
          setTimeout(poll, 20);
          return;
        }
        run(instance);
      };
      poll();
    });
  }

  function run(instance) {
    page.state = 'running';
    noticeKeys(false);
    startNotice.hidden = true;
    quietButton.hidden = true;
    playButton.hidden = false;
    updateSoundLine();
    clearInterval(soundWatch);
    soundWatch = setInterval(function() {
      if (page.state != 'running') { clearInterval(soundWatch); soundLine.hidden = true; return; }
      updateSoundLine();
    }, 250);
    page.mainAt = performance.now();
    instance.callMain([]);
  }

  quietButton.addEventListener('click', function(e) {
    e.stopPropagation();
    withoutSound = true;
  });

  // ---- During the show: a finger's buttons ----

  var controlsTimer = null;
  function showControls() {
    controls.hidden = false;
    document.getElementById('control-fullscreen').textContent =
      document.fullscreenElement ? 'leave full screen' : 'full screen';
    clearTimeout(controlsTimer);
    controlsTimer = setTimeout(hideControls, 4000);
  }
  function hideControls() {
    clearTimeout(controlsTimer);
    controls.hidden = true;
  }
  stage.addEventListener('pointerdown', function(e) {
    if (page.state == 'running' && (e.pointerType == 'touch' || e.pointerType == 'pen')) showControls();
  });
  // The buttons act as the keys do: a press and a release of Escape, or of F1, named as
  // a keyboard event names them.
  var press = function(code) {
    return function(e) {
      e.stopPropagation();
      if (page.state != 'running' || !page.instance || !page.instance.velorinPress) return;
      page.instance.velorinPress(code);
      showControls();
    };
  };
  document.getElementById('control-end').addEventListener('click', press('Escape'));
  document.getElementById('control-fullscreen').addEventListener('click', press('F1'));

  // ---- The page's start ----

  if (!hasWebGL()) {
    withoutWebGL();
  } else if (testMode) {
    startNotice.hidden = true;
    load(true);
  } else {
    // The module loads while the notice waits; the gesture starts sound, then the program.
    describeNotice();
    load(false);
    startNotice.addEventListener('click', function(e) {
      if (e.target == declineButton || e.target == quietButton) return;
      if (reducedMotion && e.target != playButton) return;
      start(e);
    });
    declineButton.addEventListener('click', function(e) {
      e.stopPropagation();
      decline();
    });
    playAfterAll.addEventListener('click', function(e) {
      if (page.state != 'declined') return;
      takeGesture(e);
      openAudio();
      startWhenSounding(pending);
    });
    noticeKeys(true);
  }

  document.getElementById('again').addEventListener('click', function() {
    page.clickedAt = performance.now();
    page.firstFrameAt = null;
    endedNotice.hidden = true;
    boxes.textContent = '';
    if (testMode) {
      load(true);
      return;
    }
    openAudio();
    page.state = 'loading';
    startWhenSounding(load(false));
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
  // What the page makes of the sound: on, starting, refused, failed, missing or none.
  page.soundStatus = soundStatus;
  window.velorinPage = page;
})();

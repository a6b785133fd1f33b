// platform/web/library_velorin.js: the page's side of the web back ends (platform/web/page.h
// declares each call), what Emscripten's html5.h does not do: the canvas, its fit to the
// page and the pointer over it, the GL emulation's set-up for a new WebGL context and the
// context's loss, the request for full screen (html5.h makes it only inside its own event
// handlers), boxes, Web Audio, and the store of pictures and music that the page decodes
// before the program starts. The listeners, the contexts and the way out of full screen
// are the display back end's, through html5.h (display_web.cpp).
//
// What the page gives the module (Module.*, set by velorin-page.js before it starts):
//   velorinStage       the element the canvas goes into (and that goes full screen)
//   velorinTest        test mode (page.h)
//   velorinSeed        in test mode, the seed the page was asked for (VELORIN_SEED), or null
//   velorinWindowSize  [width, height]: the canvas size in device pixels, written into
//                      config.ini in place of the window size it holds
//   velorinFixedSize   the visitor asked for that size: the drawing buffer keeps it
//   velorinLargestBuffer  the most pixels the canvas's drawing buffer may have
//   velorinAudio       { context, runs }: the page's AudioContext, made on the user's
//                      gesture, which may still be starting, refused or replaced by a new
//                      one, and whether its clock runs yet; null where the browser has no
//                      Web Audio
//   velorinShowBox     (text, caption, icon, yesNo, refuse) shows a box in the page
//   velorinPresented   called once, as the program presents its first frame
//   velorinDecoded     {}: kept by the page from showing to showing, what the store
//                      decoded (by path and size), so that a showing decodes nothing again
//
// Before the program starts (a run dependency, after the data files are in place), every
// file under imagenes/ is decoded by createImageBitmap and every .mp3 file in the data
// folder by Web Audio's decodeAudioData at 44.1 kHz, the rate the program asks for.

var LibraryVelorinPage = {
  $VelorinPage__deps: ['$FS', '$PATH_FS', '$ENV', '$Browser', '$GL', '$VelorinGL', '$JSEvents', 'malloc', 'free'],
  $VelorinPage__postset: 'addOnPreRun(VelorinPage.prepare); Module["velorinRelease"] = VelorinPage.release; ' +
                         'Module["velorinPress"] = VelorinPage.press; Module["velorinHeard"] = VelorinPage.heard;',
  $VelorinPage: {
    pictures: {},   // absolute path -> { width, height, rgb } or { error }
    sounds: {},     // absolute path -> AudioBuffer
    canvas: null,
    cursorHidden: false,
    applyCursor: function() {
      var cursor = VelorinPage.cursorHidden ? 'none' : '';
      if (VelorinPage.canvas) VelorinPage.canvas.style.cursor = cursor;
      var stage = Module['velorinStage'];
      if (stage) stage.style.cursor = cursor;
    },
    sources: {},      // sound core stream id -> the AudioBufferSourceNode playing it
    placed: {},       // sound core stream id -> { at, offset } of that source
    textCanvas: null,

    prepare: function() {
      addRunDependency('velorin-page');
      // The data package adds its own dependency in a later pre-run step; the files are in
      // place once it is the only one left besides ours.
      var wait = function() {
        if (runDependencies > 1) { setTimeout(wait, 5); return; }
        VelorinPage.decodeAll().then(function() {
          removeRunDependency('velorin-page');
        }, function(e) {
          err('velorin: the page could not prepare its data: ' + e);
          removeRunDependency('velorin-page');
        });
      };
      setTimeout(wait, 0);
    },

    decodeAll: function() {
      if (Module['velorinTest']) ENV['VELORIN_AUDIO'] = 'none';
      if (Module['velorinSeed'] != null) ENV['VELORIN_SEED'] = String(Module['velorinSeed']);
      VelorinPage.writeWindowSize();
      var jobs = [];
      var list = function(folder) {
        try { return FS.readdir(folder).filter(function(n) { return n != '.' && n != '..'; }); }
        catch (e) { return []; }
      };
      list('imagenes').forEach(function(name) {
        var path = PATH_FS.resolve('imagenes/' + name);
        if (FS.isDir(FS.stat(path).mode)) return;
        jobs.push(VelorinPage.decodePicture(path));
      });
      list('.').forEach(function(name) {
        if (!/\.mp3$/i.test(name)) return;
        jobs.push(VelorinPage.decodeSound(PATH_FS.resolve(name)));
      });
      return Promise.all(jobs);
    },

    // The first two numbers of config.ini are the window's height and width.
    writeWindowSize: function() {
      var size = Module['velorinWindowSize'];
      if (!size) return;
      var text;
      try { text = FS.readFile('config.ini', { encoding: 'utf8' }); } catch (e) { return; }
      var n = 0;
      text = text.replace(/(^|\s)([+-]?(?:0[xX][0-9a-fA-F]+|\d+))(?=\s|$)/g, function(all, space, number) {
        n++;
        if (n == 1) return space + size[1];
        if (n == 2) return space + size[0];
        return all;
      });
      if (n >= 2) FS.writeFile('config.ini', text);
    },

    // What an earlier showing of the page decoded (velorinDecoded, kept by the page): the
    // same files give the same pictures and sound, and a browser frees what each showing
    // made only at its next full collection (Firefox's can be a minute away), so decoding
    // them again would hold a second copy of each, the music's 34 MB of samples above all.
    decoded: function(path, decode) {
      var kept = Module['velorinDecoded'];
      var size = FS.stat(path).size;
      if (kept && kept[path] && kept[path].size == size) return kept[path].done;
      var done = decode();
      if (kept) kept[path] = { size: size, done: done };
      return done;
    },

    decodePicture: function(path) {
      var stored = VelorinPage.decoded(path, function() { return VelorinPage.decodePictureNow(path); });
      return stored.then(function(picture) { VelorinPage.pictures[path] = picture; });
    },

    decodePictureNow: function(path) {
      var bytes = FS.readFile(path);
      var blob = new Blob([bytes], { type: 'image/jpeg' });
      return createImageBitmap(blob, { premultiplyAlpha: 'none', colorSpaceConversion: 'none', imageOrientation: 'none' })
        .then(function(bitmap) {
          var w = bitmap.width, h = bitmap.height;
          var canvas = new OffscreenCanvas(w, h);
          var ctx = canvas.getContext('2d', { willReadFrequently: true });
          ctx.drawImage(bitmap, 0, 0);
          bitmap.close();
          var rgba = ctx.getImageData(0, 0, w, h).data;
          var rgb = new Uint8Array(w * h * 3);
          for (var y = 0; y < h; y++) {
            var from = y * w * 4, to = (h - 1 - y) * w * 3;
            for (var x = 0; x < w; x++, from += 4, to += 3) {
              rgb[to] = rgba[from]; rgb[to + 1] = rgba[from + 1]; rgb[to + 2] = rgba[from + 2];
            }
          }
          return { width: w, height: h, rgb: rgb };
        }, function(e) {
          return { error: 'the browser cannot decode it (' + (e && e.message || e) + ')' };
        });
    },

    decodeSound: function(path) {
      var stored = VelorinPage.decoded(path, function() {
        var bytes = FS.readFile(path);
        var decoder = new OfflineAudioContext(2, 1, 44100);
        return decoder.decodeAudioData(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength))
          .catch(function(e) { return null; });
      });
      return stored.then(function(buffer) {
        if (buffer) VelorinPage.sounds[path] = buffer;
        else err('velorin: ' + path + ': the browser cannot decode it');
      });
    },

    // The showing's audio context while its clock runs (the page says when: runs()). One
    // that has not started yet (the browser still opening its output, or refusing it
    // until a gesture) or has stopped is no clock to follow.
    context: function() {
      var a = Module['velorinAudio'];
      return a && a.context && a.context.state == 'running' && (!a.runs || a.runs()) ? a.context : null;
    },
    // The context whose clock the output last read: its sources are heard in no other.
    clockContext: null,
    // Whether the engine's words on its output (outputLatency, getOutputTimestamp) may be
    // read. Firefox (Gecko) fetches its output latency from its audio server while it
    // holds the lock its audio thread needs: read while that thread is at work (the first
    // time a context runs), it deadlocks the page, whose tab never answers again (a few
    // starts in a hundred here, most of them with a busier sound graph). There the
    // latency is taken as none, and the music is heard that much (30 to 40 ms through
    // PulseAudio) after the pictures. Looked up in the page, once: the build writes this
    // object out as text, so a value worked out here would be the build machine's.
    readsOutput: null,
    outputWords: function() {
      if (VelorinPage.readsOutput === null) VelorinPage.readsOutput = !/\bGecko\/\d/.test(navigator.userAgent);
      return VelorinPage.readsOutput;
    },
    latency: function(ctx) { return VelorinPage.outputWords() ? ctx.outputLatency || 0 : 0; },

    // Which second of its file the stream `id` (by default the one heard) is heard at
    // now by the audio clock; -1 when none is heard. The page's tests hold it against
    // the show's own clock.
    heard: function(id) {
      var ctx = VelorinPage.context();
      if (id === undefined) id = Object.keys(VelorinPage.sources)[0];
      var placed = VelorinPage.placed[id];
      if (!ctx || !placed || !VelorinPage.sources[id]) return -1;
      var a = Module['velorinAudio'];
      var second = (a.time ? Math.max(a.time(), ctx.currentTime) : ctx.currentTime) - VelorinPage.latency(ctx);
      return second < placed.at ? -1 : placed.offset + (second - placed.at);
    },

    endSource: function(id) {
      var source = VelorinPage.sources[id];
      if (!source) return;
      delete VelorinPage.sources[id];
      delete VelorinPage.placed[id];
      try { source.stop(); } catch (e) {}
      source.disconnect();
    },
    endSources: function() {
      Object.keys(VelorinPage.sources).forEach(VelorinPage.endSource);
    },

    // The window's size in its own pixels, as the program made it.
    windowWidth: 0,
    windowHeight: 0,

    // The page shows the canvas as large as fits, at the window's aspect, and gives it a
    // drawing buffer of as many pixels as it takes on the screen (its CSS size times the
    // screen's pixel ratio), up to velorinLargestBuffer pixels in all: the picture stays
    // sharp in a larger page and in full screen. The program goes on drawing in its
    // window's pixels; the GL layer scales them onto the buffer (VelorinGL.setScale).
    // A size the visitor asked for (?size=WxH) keeps its pixels and is only stretched.
    fit: function() {
      var canvas = VelorinPage.canvas;
      if (!canvas) return;
      var stage = Module['velorinStage'] || document.body;
      var room = stage.getBoundingClientRect();
      var w = room.width || window.innerWidth, h = room.height || window.innerHeight;
      var ww = VelorinPage.windowWidth, wh = VelorinPage.windowHeight;
      var scale = Math.min(w / ww, h / wh);
      var cssWidth = Math.max(1, Math.floor(ww * scale)), cssHeight = Math.max(1, Math.floor(wh * scale));
      canvas.style.width = cssWidth + 'px';
      canvas.style.height = cssHeight + 'px';
      if (!Module['velorinFixedSize']) {
        var ratio = window.devicePixelRatio || 1;
        var bw = Math.max(1, Math.round(cssWidth * ratio)), bh = Math.max(1, Math.round(cssHeight * ratio));
        var largest = Module['velorinLargestBuffer'] || Infinity;
        if (bw * bh > largest) {
          var shrink = Math.sqrt(largest / (bw * bh));
          bw = Math.max(1, Math.floor(bw * shrink));
          bh = Math.max(1, Math.floor(bh * shrink));
        }
        // A new size clears the buffer; an unchanged one must not.
        if (canvas.width != bw) canvas.width = bw;
        if (canvas.height != bh) canvas.height = bh;
      }
      VelorinGL.setScale(canvas.width / ww, canvas.height / wh);
    },

    // A key pressed and released at once, as the page's buttons for a finger press them;
    // `code` names it as KeyboardEvent.code does ("Escape", "F1").
    press: function(code) {
      if (!VelorinPage.canvas || ABORT) return;
      var size = lengthBytesUTF8(code) + 1, text = _malloc(size);
      stringToUTF8(code, text, size);
      Module['_velorin_web_press'](text);
      _free(text);
    },

    // A context the program is done with gives up its buffers and textures now, not at
    // the browser's next collection of the canvas.
    loseContext: function(context) {
      var lose = context && context.GLctx && context.GLctx.getExtension('WEBGL_lose_context');
      if (lose && !context.GLctx.isContextLost()) lose.loseContext();
    },

    // The canvas goes, and its drawing buffer with it at once rather than at the next
    // garbage collection.
    removeCanvas: function() {
      var canvas = VelorinPage.canvas;
      if (!canvas) return;
      canvas.width = canvas.height = 0;
      canvas.remove();
      VelorinPage.canvas = null;
      Module['canvas'] = null;
    },

    // What the page calls once the program has ended, however it ended (an abort runs no
    // tear-down): nothing of the module stays reachable from the page.
    release: function() {
      try { Browser.mainLoop.pause(); } catch (e) {}
      // The program's listeners (html5.h's), which its exit removes and an abort does not.
      JSEvents.removeAllEventListeners();
      for (var handle in GL.contexts) VelorinPage.loseContext(GL.contexts[handle]);
      VelorinPage.removeCanvas();
      VelorinPage.cursorHidden = false;
      VelorinPage.applyCursor();
      VelorinPage.pictures = {};
      VelorinPage.sounds = {};
      VelorinPage.endSources();
      VelorinPage.clockContext = null;
      VelorinPage.textCanvas = null;
      Module.ctx = null;
    },
  },

  velorin_page_test_mode__deps: ['$VelorinPage'],
  velorin_page_test_mode: function() { return Module['velorinTest'] ? 1 : 0; },

  velorin_page_can_show__deps: ['$VelorinPage'],
  // Whether a WebGL context can be made: the constructor exists even where WebGL is
  // switched off.
  velorin_page_can_show: function() {
    if (typeof document == 'undefined') return 0;
    try {
      var gl = document.createElement('canvas').getContext('webgl');
      if (!gl) return 0;
      return 1;
    } catch (e) {
      return 0;
    }
  },

  velorin_page_create_window__deps: ['$VelorinPage'],
  velorin_page_create_window: function(title, width, height, popup) {
    var stage = Module['velorinStage'] || document.body;
    var canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    VelorinPage.windowWidth = width;
    VelorinPage.windowHeight = height;
    canvas.className = 'velorin-window';
    // The display back end names it so (display_web.cpp, kCanvas).
    canvas.id = 'velorin-window';
    canvas.tabIndex = 0;
    // The page names the show; the program's window title is its original's.
    canvas.setAttribute('role', 'img');
    canvas.setAttribute('aria-label', Module['velorinTitle'] || UTF8ToString(title));
    stage.appendChild(canvas);
    VelorinPage.canvas = canvas;
    Module['canvas'] = canvas;
    VelorinPage.applyCursor();
    document.title = UTF8ToString(title);
    VelorinPage.fit();
    return 1;
  },

  velorin_page_destroy_window__deps: ['$VelorinPage'],
  velorin_page_destroy_window: function() {
    if (!VelorinPage.canvas) return 0;
    VelorinPage.removeCanvas();
    return 1;
  },

  // The context html5.h made on the canvas is the module's (Module.ctx), and the GL
  // emulation sets itself up for it, as Browser.createContext would do, without
  // Browser.init: that would add listeners to the document that keep the module alive
  // after it ends.
  velorin_page_context_made__deps: ['$VelorinPage'],
  velorin_page_context_made: function(context) {
    Module.ctx = GL.getContext(context).GLctx;
    Module.useWebGL = true;
    Browser.moduleContextCreatedCallbacks.forEach(function(callback) { callback(); });
  },

  velorin_page_lose_context__deps: ['$VelorinPage'],
  velorin_page_lose_context: function(context) {
    if (GL.contexts[context]) VelorinPage.loseContext(GL.contexts[context]);
    Module.ctx = null;
  },

  velorin_page_show_window__deps: ['$VelorinPage'],
  velorin_page_show_window: function() {
    if (VelorinPage.canvas) VelorinPage.canvas.focus();
  },

  velorin_page_present__deps: ['$VelorinGL'],
  velorin_page_present: function() {
    VelorinGL.flush();
    var presented = Module['velorinPresented'];
    if (presented) {
      Module['velorinPresented'] = null;
      presented();
    }
  },

  velorin_page_set_title: function(title) { document.title = UTF8ToString(title); },

  // Asked from the program's pass, not from an event handler: html5.h's request would
  // wait for the next one. The browser still takes it, the key or tap that asked for it
  // being a moment ago. A refusal is told to the display back end, as a full screen the
  // browser left.
  velorin_page_request_fullscreen__deps: ['$VelorinPage'],
  velorin_page_request_fullscreen: function() {
    var stage = Module['velorinStage'] || document.documentElement;
    if (document.fullscreenElement == stage) return;
    stage.requestFullscreen().catch(function() {
      if (VelorinPage.canvas && !ABORT) Module['_velorin_web_fullscreen_refused']();
    });
  },

  velorin_page_fit__deps: ['$VelorinPage'],
  velorin_page_fit: function() { VelorinPage.fit(); },

  // The program hides the pointer before it makes its full-screen window: the choice is
  // kept for the canvas to come, and holds over the whole stage (the bars beside the
  // picture included).
  velorin_page_show_cursor__deps: ['$VelorinPage'],
  velorin_page_show_cursor: function(shown) {
    VelorinPage.cursorHidden = !shown;
    VelorinPage.applyCursor();
  },

  velorin_page_desktop_mode: function(width, height, bits) {
    var ratio = window.devicePixelRatio || 1;
    HEAP32[width >> 2] = Math.round(screen.width * ratio);
    HEAP32[height >> 2] = Math.round(screen.height * ratio);
    HEAP32[bits >> 2] = screen.colorDepth || 24;
  },

  velorin_page_keep_awake: function(on) {
    if (Module['velorinKeepAwake']) Module['velorinKeepAwake'](!!on);
  },

  velorin_page_show_box: function(text, caption, icon, yesNo) {
    var show = Module['velorinShowBox'];
    var refuse = function() { if (!ABORT) Module['_velorin_web_box_refused'](); };
    if (show) show(UTF8ToString(text), UTF8ToString(caption), icon, !!yesNo, refuse);
    else err(UTF8ToString(caption) + ': ' + UTF8ToString(text));
  },

  // The page can play sound: its context may start only later (or on a click), and the
  // output then places the music where the clock has got to.
  velorin_page_audio_open__deps: ['$VelorinPage'],
  velorin_page_audio_open: function() { return Module['velorinAudio'] ? 1 : 0; },

  velorin_page_sound_info__deps: ['$VelorinPage'],
  velorin_page_sound_info: function(path, rate, frames) {
    var buffer = VelorinPage.sounds[PATH_FS.resolve(UTF8ToString(path))];
    if (!buffer) return 0;
    HEAPU32[rate >> 2] = buffer.sampleRate;
    HEAPU32[frames >> 2] = buffer.length;
    return 1;
  },

  // Interleaved stereo s16, as every decoder of the program gives it; mono on both channels.
  velorin_page_sound_copy__deps: ['$VelorinPage'],
  velorin_page_sound_copy: function(path, from, count, out) {
    var buffer = VelorinPage.sounds[PATH_FS.resolve(UTF8ToString(path))];
    if (!buffer) return;
    var left = buffer.getChannelData(0);
    var right = buffer.numberOfChannels > 1 ? buffer.getChannelData(1) : left;
    var base = out >> 1;
    var end = Math.min(from + count, buffer.length);
    for (var i = from, o = base; i < end; i++, o += 2) {
      var l = left[i], r = right[i];
      HEAP16[o] = l >= 1 ? 32767 : l <= -1 ? -32768 : Math.round(l * 32768);
      HEAP16[o + 1] = r >= 1 ? 32767 : r <= -1 ? -32768 : Math.round(r * 32768);
    }
  },

  // Which second of the audio clock is heard now: the output's own word where it gives
  // one (getOutputTimestamp: a second of the clock and when it was heard), else the clock
  // less the latency the context reports; in Firefox neither is asked for
  // (VelorinPage.outputWords). The clock itself moves a whole callback of the audio
  // thread at a time; the output's word does not lag by that.
  velorin_page_audio_clock__deps: ['$VelorinPage'],
  velorin_page_audio_clock: function(heard, earliest) {
    var ctx = VelorinPage.context();
    if (!ctx) return 0;
    // A new context (the page made one on the visitor's click): the sources of the old
    // are gone, so for this once the output hears that its clock stopped, and places the
    // streams anew on the next reading.
    if (VelorinPage.clockContext != ctx) {
      var had = VelorinPage.clockContext;
      VelorinPage.clockContext = ctx;
      if (had) return 0;
    }
    var now = performance.now();
    // The clock as the page reads it, where it can tell a reading that has not caught up
    // yet (velorin-page.js, clockTime), which neither word below corrects.
    var a = Module['velorinAudio'];
    var clock = a.time ? Math.max(a.time(), ctx.currentTime) : ctx.currentTime;
    var latency = VelorinPage.latency(ctx);
    var second = ctx.currentTime - latency;
    var stamp = VelorinPage.outputWords() && ctx.getOutputTimestamp ? ctx.getOutputTimestamp() : null;
    if (stamp && stamp.performanceTime > 0 && stamp.contextTime > 0) {
      var said = stamp.contextTime + (now - stamp.performanceTime) / 1000;
      // A word that strays far from the clock is not taken.
      if (Math.abs(said - second) < 0.5) second = said;
    }
    second = Math.max(second, clock - latency);
    HEAPF64[heard >> 3] = second;
    // A source started at the clock's present second starts late by however far the audio
    // thread has got meanwhile: one callback (baseLatency) and a little more is safe.
    HEAPF64[earliest >> 3] = clock + (ctx.baseLatency || 0) + 0.02;
    return 1;
  },

  velorin_page_audio_play__deps: ['$VelorinPage'],
  velorin_page_audio_play: function(id, path, at, offset) {
    var ctx = VelorinPage.context();
    var buffer = VelorinPage.sounds[PATH_FS.resolve(UTF8ToString(path))];
    if (!ctx || !buffer) return 0;
    VelorinPage.endSource(id);
    var source = ctx.createBufferSource();
    source.buffer = buffer;
    source.connect(ctx.destination);
    // Past its end the stream is over: nothing is heard.
    if (offset < buffer.duration) source.start(at, offset);
    VelorinPage.sources[id] = source;
    VelorinPage.placed[id] = { at: at, offset: offset };
    return 1;
  },

  velorin_page_audio_end__deps: ['$VelorinPage'],
  velorin_page_audio_end: function(id) { VelorinPage.endSource(id); },

  velorin_page_audio_stop__deps: ['$VelorinPage'],
  velorin_page_audio_stop: function() { VelorinPage.endSources(); },

  velorin_page_picture_info__deps: ['$VelorinPage'],
  velorin_page_picture_info: function(path, width, height, message, size) {
    // page.h's VelorinPictureInfo: 0 missing, 1 decoded, 2 rejected.
    var picture = VelorinPage.pictures[PATH_FS.resolve(UTF8ToString(path))];
    if (!picture) return 0;
    if (picture.error) {
      stringToUTF8(picture.error, message, size);
      return 2;
    }
    HEAP32[width >> 2] = picture.width;
    HEAP32[height >> 2] = picture.height;
    return 1;
  },

  velorin_page_picture_copy__deps: ['$VelorinPage'],
  velorin_page_picture_copy: function(path, out) {
    var picture = VelorinPage.pictures[PATH_FS.resolve(UTF8ToString(path))];
    if (picture && picture.rgb) HEAPU8.set(picture.rgb, out);
  },

  velorin_page_font_glyph__deps: ['$VelorinPage'],
  velorin_page_font_glyph: function(family, pixelHeight, bold, code, bits, capacity, metrics) {
    if (!VelorinPage.textCanvas) {
      VelorinPage.textCanvas = typeof OffscreenCanvas != 'undefined' ? new OffscreenCanvas(1, 1) : null;
      if (!VelorinPage.textCanvas || !VelorinPage.textCanvas.getContext('2d', { willReadFrequently: true })) return -1;
    }
    var canvas = VelorinPage.textCanvas;
    var ctx = canvas.getContext('2d', { willReadFrequently: true });
    var font = (bold ? 'bold ' : '') + pixelHeight + 'px "' + UTF8ToString(family) + '"';
    ctx.font = font;
    var ch = String.fromCharCode(code);
    var m = ctx.measureText(ch);
    var left = Math.floor(-m.actualBoundingBoxLeft), right = Math.ceil(m.actualBoundingBoxRight);
    var top = Math.ceil(m.actualBoundingBoxAscent), bottom = Math.ceil(m.actualBoundingBoxDescent);
    var width = Math.max(0, right - left), height = Math.max(0, top + bottom);
    if (/\s/.test(ch) || !width || !height) width = height = 0;
    var metric = [width, height, left, top, Math.round(m.width)];
    for (var i = 0; i < 5; i++) HEAPF32[(metrics >> 2) + i] = metric[i];
    var rowBytes = Math.ceil(width / 8), needed = rowBytes * height;
    if (!bits || capacity < needed || !needed) return needed;
    canvas.width = width + 2;
    canvas.height = height + 2;
    ctx.font = font;
    ctx.textBaseline = 'alphabetic';
    ctx.fillStyle = '#fff';
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    ctx.fillText(ch, 1 - left, 1 + top);
    var coverage = ctx.getImageData(1, 1, width, height).data;
    HEAPU8.fill(0, bits, bits + needed);
    for (var y = 0; y < height; y++) {
      var row = bits + (height - 1 - y) * rowBytes;
      for (var x = 0; x < width; x++)
        if (coverage[(y * width + x) * 4 + 3] >= 128) HEAPU8[row + (x >> 3)] |= 0x80 >> (x & 7);
    }
    return needed;
  },
};

mergeInto(LibraryManager.library, LibraryVelorinPage);

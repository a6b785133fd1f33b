// platform/web/library_velorin.js: the page's side of the web back ends (platform/web/page.h
// declares each call): the canvas and its WebGL context, the browser's events, full
// screen, boxes, Web Audio, and the store of pictures and music that the page decodes
// before the program starts.
//
// What the page gives the module (Module.*, set by velorin-page.js before it starts):
//   velorinStage       the element the canvas goes into (and that goes full screen)
//   velorinTest        test mode (page.h)
//   velorinSeed        in test mode, the seed the page was asked for (VELORIN_SEED), or null
//   velorinWindowSize  [width, height]: the canvas size in device pixels, written into
//                      config.ini in place of the window size it holds
//   velorinFixedSize   the visitor asked for that size: the drawing buffer keeps it
//   velorinLargestBuffer  the most pixels the canvas's drawing buffer may have
//   velorinAudio       { context: an AudioContext, resumed on the user's gesture }
//   velorinShowBox     (text, caption, icon, yesNo, refuse) shows a box in the page
//   velorinPresented   called once, as the program presents its first frame
//   velorinDecoded     {}: kept by the page from showing to showing, what the store
//                      decoded (by path and size), so that a showing decodes nothing again
//
// Before the program starts (a run dependency, after the data files are in place), every
// file under imagenes/ is decoded by createImageBitmap and every .mp3 file in the data
// folder by Web Audio's decodeAudioData at 44.1 kHz, the rate the program asks for.

var LibraryVelorinPage = {
  $VelorinPage__deps: ['$FS', '$PATH_FS', '$ENV', '$Browser', '$GL', '$VelorinGL'],
  $VelorinPage__postset: 'addOnPreRun(VelorinPage.prepare); Module["velorinRelease"] = VelorinPage.release;',
  $VelorinPage: {
    pictures: {},   // absolute path -> { width, height, rgb } or { error }
    sounds: {},     // absolute path -> AudioBuffer
    canvas: null,
    listening: null,  // an AbortController for the listeners of the current canvas
    cursorHidden: false,
    applyCursor: function() {
      var cursor = VelorinPage.cursorHidden ? 'none' : '';
      if (VelorinPage.canvas) VelorinPage.canvas.style.cursor = cursor;
      var stage = Module['velorinStage'];
      if (stage) stage.style.cursor = cursor;
    },
    keysSeen: {},     // KeyboardEvent.code of every key the program has seen go down and not up
    sources: {},      // sound core stream id -> the AudioBufferSourceNode playing it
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

    // The showing's audio context while it runs. One that never ran (no sound output, or
    // the browser refused to start it) or has stopped is no clock to follow.
    context: function() {
      var a = Module['velorinAudio'];
      return a && a.context && a.context.state == 'running' ? a.context : null;
    },

    endSource: function(id) {
      var source = VelorinPage.sources[id];
      if (!source) return;
      delete VelorinPage.sources[id];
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

    // Windows virtual-key codes of the keys a keyboard event names by position.
    virtualKey: function(e) {
      var code = e.code || '';
      var named = { Escape: 0x1B, Enter: 0x0D, NumpadEnter: 0x0D, Space: 0x20, Tab: 0x09, Backspace: 0x08,
                    ShiftLeft: 0x10, ShiftRight: 0x10, ControlLeft: 0x11, ControlRight: 0x11,
                    AltLeft: 0x12, AltRight: 0x12, Pause: 0x13, ArrowLeft: 0x25, ArrowUp: 0x26,
                    ArrowRight: 0x27, ArrowDown: 0x28 };
      if (named[code]) return named[code];
      var m;
      if ((m = /^F([0-9]{1,2})$/.exec(code)) && +m[1] >= 1 && +m[1] <= 24) return 0x6F + (+m[1]);
      if ((m = /^Key([A-Z])$/.exec(code))) return m[1].charCodeAt(0);
      if ((m = /^Digit([0-9])$/.exec(code))) return m[1].charCodeAt(0);
      return 0;
    },

    // The page's events reach the program while it has a canvas; every listener goes with
    // the canvas, so that nothing outside the module keeps the module alive once it ends.
    listen: function() {
      if (VelorinPage.listening) return;
      VelorinPage.listening = new AbortController();
      var options = { signal: VelorinPage.listening.signal };
      var post = function(type, key, w, h, minimised) {
        if (VelorinPage.canvas && !ABORT && Module['_velorin_web_post_event']) Module['_velorin_web_post_event'](type, key, w, h, minimised);
      };
      var key = function(down) {
        return function(e) {
          var vk = VelorinPage.virtualKey(e);
          if (!vk || !VelorinPage.canvas) return;
          // A key pressed before the program listened (the one that started the show,
          // held) is not the program's: neither its auto-repeat nor its release.
          if (down && !e.repeat) VelorinPage.keysSeen[e.code] = true;
          else if (!VelorinPage.keysSeen[e.code]) return;
          if (!down) delete VelorinPage.keysSeen[e.code];
          // F1 is the browser's help otherwise.
          if (vk == 0x70) e.preventDefault();
          var system = e.altKey || vk == 0x12;
          post(down ? (system ? 5 : 3) : (system ? 6 : 4), vk, 0, 0, 0);
        };
      };
      window.addEventListener('keydown', key(true), options);
      window.addEventListener('keyup', key(false), options);
      document.addEventListener('visibilitychange', function() { post(1, 0, 0, 0, document.hidden ? 1 : 0); }, options);
      window.addEventListener('resize', VelorinPage.fit, options);
      document.addEventListener('fullscreenchange', function() {
        VelorinPage.fit();
        if (!document.fullscreenElement) VelorinPage.fullscreenLost(post);
      }, options);
    },

    // The program asked for full screen and the page is not (or no longer) full screen:
    // the browser left it (its own Escape, a tab switch) or refused it. The program learns
    // of it as a visitor would tell it, by F1, so that it switches to its window and the
    // next F1 goes full screen again.
    fullscreenWanted: false,
    fullscreenLost: function(post) {
      if (!VelorinPage.fullscreenWanted) return;
      VelorinPage.fullscreenWanted = false;
      post(3, 0x70, 0, 0, 0);
      post(4, 0x70, 0, 0, 0);
    },

    unlisten: function() {
      if (VelorinPage.listening) VelorinPage.listening.abort();
      VelorinPage.listening = null;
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
      VelorinPage.unlisten();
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
      for (var handle in GL.contexts) VelorinPage.loseContext(GL.contexts[handle]);
      VelorinPage.removeCanvas();
      VelorinPage.cursorHidden = false;
      VelorinPage.applyCursor();
      VelorinPage.pictures = {};
      VelorinPage.sounds = {};
      VelorinPage.endSources();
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
    canvas.tabIndex = 0;
    // The page names the show; the program's window title is its original's.
    canvas.setAttribute('role', 'img');
    canvas.setAttribute('aria-label', Module['velorinTitle'] || UTF8ToString(title));
    stage.appendChild(canvas);
    VelorinPage.canvas = canvas;
    Module['canvas'] = canvas;
    VelorinPage.applyCursor();
    document.title = UTF8ToString(title);
    VelorinPage.listen();
    VelorinPage.fit();
    return 1;
  },

  velorin_page_destroy_window__deps: ['$VelorinPage'],
  velorin_page_destroy_window: function() {
    if (!VelorinPage.canvas) return 0;
    VelorinPage.removeCanvas();
    return 1;
  },

  velorin_page_create_context__deps: ['$VelorinPage'],
  velorin_page_create_context: function() {
    if (!VelorinPage.canvas) return 0;
    // A desktop context's defaults: no alpha in the picture (the program's clear alpha
    // must not show the page through), no multisampling.
    var attributes = { alpha: false, depth: true, stencil: false, antialias: false, premultipliedAlpha: false,
                       preserveDrawingBuffer: !!Module['velorinTest'], majorVersion: 1, minorVersion: 0 };
    // What Browser.createContext does, without Browser.init: that would add listeners to
    // the document that keep the module alive after it ends.
    Module.ctx = null;
    var handle = GL.createContext(VelorinPage.canvas, attributes);
    if (!handle) return 0;
    Module.ctx = GL.getContext(handle).GLctx;
    GL.makeContextCurrent(handle);
    Module.useWebGL = true;
    // The GL emulation sets itself up for the new context.
    Browser.moduleContextCreatedCallbacks.forEach(function(callback) { callback(); });
    return GL.currentContext ? GL.currentContext.handle : 0;
  },

  velorin_page_make_current__deps: ['$VelorinPage'],
  velorin_page_make_current: function(context) {
    return GL.makeContextCurrent(context) ? 1 : 0;
  },

  velorin_page_delete_context__deps: ['$VelorinPage'],
  velorin_page_delete_context: function(context) {
    if (!GL.contexts[context]) return 0;
    VelorinPage.loseContext(GL.contexts[context]);
    GL.deleteContext(context);
    Module.ctx = null;
    return 1;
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

  velorin_page_enter_fullscreen__deps: ['$VelorinPage'],
  velorin_page_enter_fullscreen: function() {
    if (!document.fullscreenEnabled) return 0;
    var stage = Module['velorinStage'] || document.documentElement;
    VelorinPage.fullscreenWanted = true;
    if (document.fullscreenElement != stage) {
      stage.requestFullscreen().catch(function() {
        if (VelorinPage.canvas && !ABORT) VelorinPage.fullscreenLost(function(type, key, w, h, minimised) {
          Module['_velorin_web_post_event'](type, key, w, h, minimised);
        });
      });
    }
    return 1;
  },

  velorin_page_leave_fullscreen__deps: ['$VelorinPage'],
  velorin_page_leave_fullscreen: function() {
    VelorinPage.fullscreenWanted = false;
    if (document.fullscreenElement) document.exitFullscreen().catch(function() {});
  },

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

  velorin_page_audio_open__deps: ['$VelorinPage'],
  velorin_page_audio_open: function() { return VelorinPage.context() ? 1 : 0; },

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
  // less the latency the context reports. The clock itself moves a whole callback of the
  // audio thread at a time; the output's word does not lag by that.
  velorin_page_audio_clock__deps: ['$VelorinPage'],
  velorin_page_audio_clock: function(heard, earliest) {
    var ctx = VelorinPage.context();
    if (!ctx) return 0;
    var now = performance.now();
    var second = ctx.currentTime - (ctx.outputLatency || 0);
    var stamp = ctx.getOutputTimestamp ? ctx.getOutputTimestamp() : null;
    if (stamp && stamp.performanceTime > 0 && stamp.contextTime > 0) {
      var said = stamp.contextTime + (now - stamp.performanceTime) / 1000;
      // A word that strays far from the clock is not taken.
      if (Math.abs(said - second) < 0.5) second = said;
    }
    HEAPF64[heard >> 3] = second;
    // A source started at the clock's present second starts late by however far the audio
    // thread has got meanwhile: one callback (baseLatency) and a little more is safe.
    HEAPF64[earliest >> 3] = ctx.currentTime + (ctx.baseLatency || 0) + 0.02;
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
    return 1;
  },

  velorin_page_audio_end__deps: ['$VelorinPage'],
  velorin_page_audio_end: function(id) { VelorinPage.endSource(id); },

  velorin_page_audio_stop__deps: ['$VelorinPage'],
  velorin_page_audio_stop: function() { VelorinPage.endSources(); },

  velorin_page_picture_info__deps: ['$VelorinPage'],
  velorin_page_picture_info: function(path, width, height, message, size) {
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

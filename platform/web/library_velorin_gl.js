// platform/web/library_velorin_gl.js: the OpenGL 1.1 the program calls, where Emscripten's
// legacy GL emulation (-sLEGACY_GL_EMULATION) leaves it out or passes it to WebGL 1 as is.
//
// Glossary
//   emulation     Emscripten's immediate mode, matrices and texture environment over
//                 WebGL 1 (GLImmediate, GLEmulation). Everything below goes through it
//                 where it can, and keeps out of its way where it draws itself.
//   display list  a recorded sequence of GL calls, replayed by glCallList(s). Lists
//                 belong to the context they were made in, as on the desktop.
//   recordable    the calls a list can hold: the ones wrapped in hook() below. Any other
//                 call made while a list is compiled runs at once, which no list of this
//                 program does.
//   raster        glRasterPos's window position, depth, colour and validity; glBitmap
//                 draws there and moves it on.
//
// Features: display lists (glGenLists, glNewList with GL_COMPILE or
// GL_COMPILE_AND_EXECUTE, glEndList, glCallList, glCallLists, glListBase, glDeleteLists,
// glIsList); glPushAttrib / glPopAttrib of the list base (GL_LIST_BIT); glRasterPos;
// glBitmap, drawn as a quad of its own whose unset bits are discarded, with the raster
// colour and depth, through the current blending and depth test; glTexImage2D with the
// old component-count internal formats (1 to 4) and integer texel types;
// glMaterialfv with GL_AMBIENT_AND_DIFFUSE; hints and shade models WebGL has no use for.
//
// Missing: a bitmap is not textured when texturing is on (the program draws its raster
// text with texturing off); only GL_LIST_BIT of the attribute groups is kept; bitmaps are
// clipped by the viewport, not only by the window.
//
// Every GL error the program causes is WebGL's own: glGetError answers as usual.

var LibraryVelorinGL = {
  $VelorinGL__deps: ['$GL', '$GLImmediate', '$GLEmulation', 'malloc', 'free', 'glDrawArrays', 'glTexCoordPointer',
    'glEnableClientState', 'glDisableClientState',
    'glBegin', 'glEnd', 'glVertex2i', 'glVertex2f', 'glVertex3f', 'glTexCoord2f', 'glColor3f',
    'glColor4f', 'glNormal3f', 'glTranslatef', 'glTranslated', 'glRotatef', 'glScalef',
    'glBindTexture', 'glEnable', 'glDisable', 'glViewport', 'glTexImage2D', 'glMaterialfv',
    'glHint', 'glShadeModel', 'glPixelStorei'],
  // Runs after the emulation has put its own functions in place, and before the program's
  // imports are bound to them.
  $VelorinGL__postset: {{{
    (function() {
      var recordable = [['glBegin', 1], ['glEnd', 0], ['glVertex2i', 2], ['glVertex2f', 2],
                        ['glVertex3f', 3], ['glTexCoord2f', 2], ['glColor3f', 3], ['glColor4f', 4],
                        ['glNormal3f', 3], ['glTranslatef', 3], ['glTranslated', 3],
                        ['glRotatef', 4], ['glScalef', 3], ['glBindTexture', 2],
                        ['glEnable', 1], ['glDisable', 1]];
      var letters = 'abcd';
      return JSON.stringify('VelorinGL.track();\n' + recordable.map(function(entry) {
        var name = entry[0];
        var params = letters.slice(0, entry[1]).split('').join(', ');
        return 'var velorin_' + name + ' = _' + name + '; ' +
               '_' + name + ' = function(' + params + ') { ' +
               'if (VelorinGL.compiling) { VelorinGL.record(velorin_' + name + ', [' + params + ']); ' +
               'if (!VelorinGL.executing) return; } ' +
               'velorin_' + name + '(' + params + '); };';
      }).join('\n') + '\nVelorinGL.hook();');
    })()
  }}},
  $VelorinGL: {
    compiling: null,   // the ops of the list being compiled, or null
    executing: false,  // GL_COMPILE_AND_EXECUTE
    compilingName: 0,

    // What belongs to the current context: its lists, list base, raster, viewport and the
    // resources of the bitmap drawing.
    state: function() {
      var c = GL.currentContext;
      if (!c.velorin) {
        c.velorin = {
          lists: {}, nextList: 1, listBase: 0, attribStack: [], callDepth: 0,
          raster: { x: 0, y: 0, z: 0, valid: true, colour: new Float32Array([1, 1, 1, 1]) },
          viewport: [0, 0, GLctx.drawingBufferWidth, GLctx.drawingBufferHeight],
          bitmapProgram: null
        };
      }
      return c.velorin;
    },

    // GL's current texture coordinate, which the emulation keeps only inside glBegin/glEnd.
    texCoord: [0, 0],
    texCoordArray: 0,       // heap floats: the current coordinate once per vertex
    texCoordArrayVertices: 0,
    texCoordArrayHolds: [NaN, NaN],

    // Runs before the recordable calls are wrapped, so that lists replay it too.
    track: function() {
      var texCoord2f = _glTexCoord2f;
      _glTexCoord2f = function(s, t) {
        VelorinGL.texCoord[0] = s;
        VelorinGL.texCoord[1] = t;
        texCoord2f(s, t);
      };
    },

    // A coordinate array holding the current texture coordinate for `vertices` vertices.
    currentTexCoordArray: function(vertices) {
      var c = VelorinGL.texCoord, held = VelorinGL.texCoordArrayHolds;
      if (vertices > VelorinGL.texCoordArrayVertices) {
        if (VelorinGL.texCoordArray) _free(VelorinGL.texCoordArray);
        VelorinGL.texCoordArrayVertices = Math.max(vertices, 2048);
        VelorinGL.texCoordArray = _malloc(VelorinGL.texCoordArrayVertices * 8);
        held[0] = NaN;
      }
      if (held[0] !== c[0] || held[1] !== c[1]) {
        HEAPF32.fill(c[0], VelorinGL.texCoordArray >> 2, (VelorinGL.texCoordArray >> 2) + 2 * VelorinGL.texCoordArrayVertices);
        for (var i = 1; i < 2 * VelorinGL.texCoordArrayVertices; i += 2) HEAPF32[(VelorinGL.texCoordArray >> 2) + i] = c[1];
        held[0] = c[0];
        held[1] = c[1];
      }
      return VelorinGL.texCoordArray;
    },

    record: function(f, args) {
      VelorinGL.compiling.push({ f: f, a: args });
    },

    hook: function() {
      var viewport = _glViewport;
      _glViewport = function(x, y, w, h) {
        var v = VelorinGL.state().viewport;
        v[0] = x; v[1] = y; v[2] = w; v[3] = h;
        viewport(x, y, w, h);
      };

      // Every vertex of an array draw without a coordinate array takes GL's current texture
      // coordinate; the emulation would leave it to whatever the generic attribute of that
      // location last held (often another program's colour).
      var drawArrays = _glDrawArrays;
      _glDrawArrays = function(mode, first, count) {
        var attributes = GLImmediate.enabledClientAttributes;
        if (!attributes[GLImmediate.VERTEX] || attributes[GLImmediate.TEXTURE0] || GLImmediate.clientActiveTexture != 0) {
          drawArrays(mode, first, count);
          return;
        }
        var attribute = GLImmediate.clientAttributes[GLImmediate.TEXTURE0];
        var saved = attribute ? Object.assign({}, attribute) : null;
        _glTexCoordPointer(2, 0x1406 /*FLOAT*/, 0, VelorinGL.currentTexCoordArray(first + count));
        _glEnableClientState(0x8078 /*TEXTURE_COORD_ARRAY*/);
        drawArrays(mode, first, count);
        _glDisableClientState(0x8078 /*TEXTURE_COORD_ARRAY*/);
        if (saved) Object.assign(GLImmediate.clientAttributes[GLImmediate.TEXTURE0], saved);
      };

      // The old internal formats name a component count; WebGL wants the format itself.
      // Integer texels (the program's black feedback target) become bytes: GL maps an
      // unsigned integer's full range onto [0, 1], which its top byte keeps.
      var texImage2D = _glTexImage2D;
      _glTexImage2D = function(target, level, internalFormat, width, height, border, format, type, pixels) {
        var byCount = { 1: 0x1909 /*LUMINANCE*/, 2: 0x190A /*LUMINANCE_ALPHA*/, 3: 0x1907 /*RGB*/, 4: 0x1908 /*RGBA*/ };
        if (byCount[internalFormat]) internalFormat = byCount[internalFormat];
        if (type == 0x1405 /*UNSIGNED_INT*/ || type == 0x1404 /*INT*/) {
          var components = { 0x1909: 1, 0x190A: 2, 0x1907: 3, 0x1908: 4, 0x1906: 1 }[format] || 4;
          var count = width * height * components;
          var bytes = new Uint8Array(count);
          if (pixels) {
            for (var i = 0; i < count; i++) {
              var v = HEAP32[(pixels >> 2) + i];
              bytes[i] = type == 0x1405 ? (v >>> 24) : (v < 0 ? 0 : (v >>> 23));
            }
          }
          var alignment = GLctx.getParameter(GLctx.UNPACK_ALIGNMENT);
          GLctx.pixelStorei(GLctx.UNPACK_ALIGNMENT, 1);
          GLctx.texImage2D(target, level, internalFormat, width, height, border, format, 0x1401, bytes);
          GLctx.pixelStorei(GLctx.UNPACK_ALIGNMENT, alignment);
          return;
        }
        texImage2D(target, level, internalFormat, width, height, border, format, type, pixels);
      };

      var materialfv = _glMaterialfv;
      _glMaterialfv = function(face, pname, params) {
        if (pname == 0x1602 /*AMBIENT_AND_DIFFUSE*/) {
          materialfv(face, 0x1200 /*AMBIENT*/, params);
          materialfv(face, 0x1201 /*DIFFUSE*/, params);
          return;
        }
        materialfv(face, pname, params);
      };

      // WebGL knows only the mipmap hint; the others ask for what it always does
      // (perspective-correct interpolation) or for nothing it has.
      var hint = _glHint;
      _glHint = function(target, mode) {
        if (target == 0x8192 /*GENERATE_MIPMAP_HINT*/) hint(target, mode);
      };

      // Smooth shading is what WebGL's interpolation gives; flat shading is not emulated.
      _glShadeModel = function(mode) {
        if (mode != 0x1D01 /*SMOOTH*/) warnOnce('glShadeModel: only GL_SMOOTH is drawn');
      };
    },

    // Lists.

    callList: function(name) {
      var s = VelorinGL.state();
      var ops = s.lists[name];
      // A list that calls itself would never end; GL stops nesting at 64 as well.
      if (!ops || s.callDepth >= 64) return;
      s.callDepth++;
      for (var i = 0; i < ops.length; i++) ops[i].f.apply(null, ops[i].a);
      s.callDepth--;
    },

    // Raster position: the point through the model-view and projection matrices, then the
    // viewport, as a vertex goes. Outside the view volume it is invalid, and bitmaps
    // drawn there draw nothing and do not move it.
    rasterPos: function(x, y, z, w) {
      var s = VelorinGL.state();
      var m = GLImmediate.matrix[0], p = GLImmediate.matrix[1];
      var ex = m[0] * x + m[4] * y + m[8] * z + m[12] * w;
      var ey = m[1] * x + m[5] * y + m[9] * z + m[13] * w;
      var ez = m[2] * x + m[6] * y + m[10] * z + m[14] * w;
      var ew = m[3] * x + m[7] * y + m[11] * z + m[15] * w;
      var cx = p[0] * ex + p[4] * ey + p[8] * ez + p[12] * ew;
      var cy = p[1] * ex + p[5] * ey + p[9] * ez + p[13] * ew;
      var cz = p[2] * ex + p[6] * ey + p[10] * ez + p[14] * ew;
      var cw = p[3] * ex + p[7] * ey + p[11] * ez + p[15] * ew;
      var r = s.raster;
      r.valid = cw > 0 && -cw <= cx && cx <= cw && -cw <= cy && cy <= cw && -cw <= cz && cz <= cw;
      r.colour.set(GLImmediate.clientColor);
      if (!r.valid) return;
      var v = s.viewport;
      r.x = v[0] + (cx / cw + 1) * v[2] / 2;
      r.y = v[1] + (cy / cw + 1) * v[3] / 2;
      r.z = (cz / cw + 1) / 2;
    },

    // A bitmap as a texture of its set bits (255) and unset bits (0): rows bottom first,
    // most significant bit leftmost, each row padded to the unpack alignment.
    makeBitmap: function(width, height, bits) {
      if (!width || !height || !bits) return null;
      var alignment = GLctx.getParameter(GLctx.UNPACK_ALIGNMENT);
      var rowBytes = Math.ceil(Math.ceil(width / 8) / alignment) * alignment;
      var texels = new Uint8Array(width * height);
      for (var row = 0; row < height; row++) {
        for (var col = 0; col < width; col++) {
          var byte = HEAPU8[bits + row * rowBytes + (col >> 3)];
          texels[row * width + col] = (byte & (0x80 >> (col & 7))) ? 255 : 0;
        }
      }
      var texture = GLctx.createTexture();
      var bound = GLctx.getParameter(GLctx.TEXTURE_BINDING_2D);
      GLctx.bindTexture(GLctx.TEXTURE_2D, texture);
      GLctx.pixelStorei(GLctx.UNPACK_ALIGNMENT, 1);
      GLctx.texImage2D(GLctx.TEXTURE_2D, 0, GLctx.LUMINANCE, width, height, 0, GLctx.LUMINANCE, GLctx.UNSIGNED_BYTE, texels);
      GLctx.pixelStorei(GLctx.UNPACK_ALIGNMENT, alignment);
      GLctx.texParameteri(GLctx.TEXTURE_2D, GLctx.TEXTURE_MIN_FILTER, GLctx.NEAREST);
      GLctx.texParameteri(GLctx.TEXTURE_2D, GLctx.TEXTURE_MAG_FILTER, GLctx.NEAREST);
      GLctx.texParameteri(GLctx.TEXTURE_2D, GLctx.TEXTURE_WRAP_S, GLctx.CLAMP_TO_EDGE);
      GLctx.texParameteri(GLctx.TEXTURE_2D, GLctx.TEXTURE_WRAP_T, GLctx.CLAMP_TO_EDGE);
      GLctx.bindTexture(GLctx.TEXTURE_2D, bound);
      return { texture: texture, width: width, height: height };
    },

    bitmapProgram: function(s) {
      if (s.bitmapProgram) return s.bitmapProgram;
      function shader(type, source) {
        var sh = GLctx.createShader(type);
        GLctx.shaderSource(sh, source);
        GLctx.compileShader(sh);
        return sh;
      }
      var program = GLctx.createProgram();
      GLctx.attachShader(program, shader(GLctx.VERTEX_SHADER,
        'attribute vec2 corner; uniform vec4 rect; uniform float depth; varying vec2 texel;' +
        'void main() { texel = corner; gl_Position = vec4(mix(rect.xy, rect.zw, corner), depth, 1.0); }'));
      GLctx.attachShader(program, shader(GLctx.FRAGMENT_SHADER,
        'precision mediump float; uniform sampler2D bits; uniform vec4 colour; varying vec2 texel;' +
        'void main() { if (texture2D(bits, texel).r < 0.5) discard; gl_FragColor = colour; }'));
      GLctx.bindAttribLocation(program, 0, 'corner');
      GLctx.linkProgram(program);
      var corners = GLctx.createBuffer();
      var bound = GLctx.getParameter(GLctx.ARRAY_BUFFER_BINDING);
      GLctx.bindBuffer(GLctx.ARRAY_BUFFER, corners);
      GLctx.bufferData(GLctx.ARRAY_BUFFER, new Float32Array([0, 0, 1, 0, 0, 1, 1, 1]), GLctx.STATIC_DRAW);
      GLctx.bindBuffer(GLctx.ARRAY_BUFFER, bound);
      s.bitmapProgram = {
        program: program, corners: corners,
        rect: GLctx.getUniformLocation(program, 'rect'),
        depth: GLctx.getUniformLocation(program, 'depth'),
        bits: GLctx.getUniformLocation(program, 'bits'),
        colour: GLctx.getUniformLocation(program, 'colour')
      };
      return s.bitmapProgram;
    },

    // Draws at the raster position, then moves it. The emulation's own renderer is put
    // away first (it sets itself up again at its next draw), and every binding used here
    // is given back.
    bitmap: function(image, xorig, yorig, xmove, ymove) {
      var s = VelorinGL.state();
      var r = s.raster;
      if (!r.valid) return;
      if (image) {
        var v = s.viewport;
        var x0 = Math.floor(r.x - xorig), y0 = Math.floor(r.y - yorig);
        var bp = VelorinGL.bitmapProgram(s);
        if (GLImmediate.lastRenderer) GLImmediate.lastRenderer.cleanup();
        var boundBuffer = GLctx.getParameter(GLctx.ARRAY_BUFFER_BINDING);
        var activeUnit = GLctx.getParameter(GLctx.ACTIVE_TEXTURE);
        GLctx.activeTexture(GLctx.TEXTURE0);
        var boundTexture = GLctx.getParameter(GLctx.TEXTURE_BINDING_2D);
        GLctx.useProgram(bp.program);
        GLctx.bindBuffer(GLctx.ARRAY_BUFFER, bp.corners);
        GLctx.enableVertexAttribArray(0);
        GLctx.vertexAttribPointer(0, 2, GLctx.FLOAT, false, 0, 0);
        GLctx.bindTexture(GLctx.TEXTURE_2D, image.texture);
        GLctx.uniform1i(bp.bits, 0);
        GLctx.uniform4f(bp.rect, (x0 - v[0]) / v[2] * 2 - 1, (y0 - v[1]) / v[3] * 2 - 1,
                        (x0 + image.width - v[0]) / v[2] * 2 - 1, (y0 + image.height - v[1]) / v[3] * 2 - 1);
        GLctx.uniform1f(bp.depth, r.z * 2 - 1);
        GLctx.uniform4fv(bp.colour, r.colour);
        GLctx.drawArrays(GLctx.TRIANGLE_STRIP, 0, 4);
        GLctx.disableVertexAttribArray(0);
        GLctx.bindTexture(GLctx.TEXTURE_2D, boundTexture);
        GLctx.activeTexture(activeUnit);
        GLctx.bindBuffer(GLctx.ARRAY_BUFFER, boundBuffer);
        GLctx.useProgram(GL.currProgram ? GL.programs[GL.currProgram] : null);
      }
      r.x += xmove;
      r.y += ymove;
    }
  },

  glGenLists__deps: ['$VelorinGL'],
  glGenLists: function(range) {
    if (range <= 0) return 0;
    var s = VelorinGL.state();
    var first = s.nextList;
    s.nextList += range;
    for (var i = 0; i < range; i++) s.lists[first + i] = [];
    return first;
  },

  glIsList__deps: ['$VelorinGL'],
  glIsList: function(list) {
    return VelorinGL.state().lists[list] ? 1 : 0;
  },

  glDeleteLists__deps: ['$VelorinGL'],
  glDeleteLists: function(list, range) {
    var s = VelorinGL.state();
    for (var i = 0; i < range; i++) {
      var ops = s.lists[list + i];
      if (!ops) continue;
      ops.forEach(function(op) { if (op.image) GLctx.deleteTexture(op.image.texture); });
      delete s.lists[list + i];
    }
  },

  glNewList__deps: ['$VelorinGL'],
  glNewList: function(list, mode) {
    if (VelorinGL.compiling || list == 0) {
      GL.recordError(0x502 /*INVALID_OPERATION*/);
      return;
    }
    VelorinGL.compiling = [];
    VelorinGL.compilingName = list;
    VelorinGL.executing = mode == 0x1301 /*COMPILE_AND_EXECUTE*/;
  },

  glEndList__deps: ['$VelorinGL'],
  glEndList: function() {
    if (!VelorinGL.compiling) {
      GL.recordError(0x502 /*INVALID_OPERATION*/);
      return;
    }
    var s = VelorinGL.state();
    s.lists[VelorinGL.compilingName] = VelorinGL.compiling;
    if (VelorinGL.compilingName >= s.nextList) s.nextList = VelorinGL.compilingName + 1;
    VelorinGL.compiling = null;
    VelorinGL.executing = false;
  },

  glCallList__deps: ['$VelorinGL'],
  glCallList: function(list) {
    if (VelorinGL.compiling) {
      VelorinGL.record(VelorinGL.callList, [list]);
      if (!VelorinGL.executing) return;
    }
    VelorinGL.callList(list);
  },

  glCallLists__deps: ['$VelorinGL', 'glCallList'],
  glCallLists: function(n, type, lists) {
    var names = [];
    var base = VelorinGL.state().listBase;
    for (var i = 0; i < n; i++) {
      var offset;
      switch (type) {
        case 0x1400: offset = HEAP8[lists + i]; break;              // BYTE
        case 0x1401: offset = HEAPU8[lists + i]; break;             // UNSIGNED_BYTE
        case 0x1402: offset = HEAP16[(lists >> 1) + i]; break;      // SHORT
        case 0x1403: offset = HEAPU16[(lists >> 1) + i]; break;     // UNSIGNED_SHORT
        case 0x1404: offset = HEAP32[(lists >> 2) + i]; break;      // INT
        case 0x1405: offset = HEAPU32[(lists >> 2) + i]; break;     // UNSIGNED_INT
        case 0x1406: offset = HEAPF32[(lists >> 2) + i]; break;     // FLOAT
        default: GL.recordError(0x500 /*INVALID_ENUM*/); return;
      }
      names.push(base + offset);
    }
    for (var j = 0; j < names.length; j++) _glCallList(names[j]);
  },

  glListBase__deps: ['$VelorinGL'],
  glListBase: function(base) {
    VelorinGL.state().listBase = base >>> 0;
  },

  glPushAttrib__deps: ['$VelorinGL'],
  glPushAttrib: function(mask) {
    var s = VelorinGL.state();
    s.attribStack.push({ mask: mask, listBase: s.listBase });
  },

  glPopAttrib__deps: ['$VelorinGL'],
  glPopAttrib: function() {
    var s = VelorinGL.state();
    var saved = s.attribStack.pop();
    if (!saved) {
      GL.recordError(0x504 /*STACK_UNDERFLOW*/);
      return;
    }
    if (saved.mask & 0x20000 /*LIST_BIT*/) s.listBase = saved.listBase;
  },

  glRasterPos2i__deps: ['$VelorinGL'],
  glRasterPos2i: function(x, y) { VelorinGL.rasterPos(x, y, 0, 1); },
  glRasterPos2f__deps: ['$VelorinGL'],
  glRasterPos2f: function(x, y) { VelorinGL.rasterPos(x, y, 0, 1); },
  glRasterPos2d__deps: ['$VelorinGL'],
  glRasterPos2d: function(x, y) { VelorinGL.rasterPos(x, y, 0, 1); },
  glRasterPos3f__deps: ['$VelorinGL'],
  glRasterPos3f: function(x, y, z) { VelorinGL.rasterPos(x, y, z, 1); },

  glBitmap__deps: ['$VelorinGL'],
  glBitmap: function(width, height, xorig, yorig, xmove, ymove, bits) {
    if (VelorinGL.compiling) {
      // The bits are taken now, as GL unpacks them when the list is made.
      var image = VelorinGL.makeBitmap(width, height, bits);
      VelorinGL.compiling.push({ f: VelorinGL.bitmap, a: [image, xorig, yorig, xmove, ymove], image: image });
      if (!VelorinGL.executing) return;
      VelorinGL.bitmap(image, xorig, yorig, xmove, ymove);
      return;
    }
    var once = VelorinGL.makeBitmap(width, height, bits);
    VelorinGL.bitmap(once, xorig, yorig, xmove, ymove);
    if (once) GLctx.deleteTexture(once.texture);
  },
};

mergeInto(LibraryManager.library, LibraryVelorinGL);

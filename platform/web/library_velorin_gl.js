// platform/web/library_velorin_gl.js: the OpenGL 1.1 the program calls, where Emscripten's
// legacy GL emulation (-sLEGACY_GL_EMULATION) leaves it out, passes it to WebGL 1 as is,
// or draws it too slowly.
//
// Glossary
//   emulation     Emscripten's matrices, client arrays and texture environment over
//                 WebGL 1 (GLImmediate, GLEmulation). Everything below goes through it
//                 where it can, and keeps out of its way where it draws itself.
//   batch         immediate-mode triangles (glBegin/glEnd) and list bitmaps gathered
//                 until something would change how they are drawn, then drawn at once.
//                 The emulation makes one draw, with its own program set-up, of every
//                 glBegin/glEnd; a software renderer (SwiftShader) pays for each, and the
//                 show makes over 400 a frame. Each vertex is taken to clip space as it
//                 is given (the matrices cannot change inside glBegin/glEnd), so a batch
//                 runs on across matrix changes; every other call that changes drawing
//                 state, reads or writes pixels or textures, or presents the frame draws
//                 the batch first, so everything lands in the order it was asked for.
//   display list  a recorded sequence of GL calls, replayed by glCallList(s). Lists
//                 belong to the context they were made in, as on the desktop.
//   recordable    the calls a list can hold: the ones wrapped in the postset below. Any
//                 other call made while a list is compiled runs at once, which no list of
//                 this program does.
//   raster        glRasterPos's window position, depth, colour and validity; glBitmap
//                 draws there and moves it on.
//
// Features: batched glBegin/glEnd triangles, triangle strips and fans, quads, quad
// strips and polygons, with per-vertex colour and texture coordinate, untextured or
// modulating the bound 2D texture; points and lines, and anything drawn with lighting,
// fog or alpha test on, go to the emulation as they came. Display lists (glGenLists,
// glNewList with GL_COMPILE or GL_COMPILE_AND_EXECUTE, glEndList, glCallList,
// glCallLists, glListBase, glDeleteLists, glIsList); glPushAttrib / glPopAttrib of the
// list base (GL_LIST_BIT); glRasterPos; glBitmap (a list's bitmaps kept in one texture
// per context and batched; their unset bits draw nothing), with the raster colour and
// depth, through the current blending and depth test; GL's current texture coordinate
// for array draws without a coordinate array; glTexImage2D with the old component-count
// internal formats (1 to 4) and integer texel types; glMaterialfv with
// GL_AMBIENT_AND_DIFFUSE; hints and shade models WebGL has no use for; the window's
// pixels scaled onto a drawing buffer of another size (setScale).
//
// Missing: texture environments other than modulate in batches; the texture matrix in
// batches; a bitmap is not textured when texturing is on (the program draws its raster
// text with texturing off); only GL_LIST_BIT of the attribute groups is kept; bitmaps
// are clipped by the viewport, not only by the window; glReadPixels and
// glCopyTexSubImage2D take the drawing buffer's pixels, unscaled (the program uses
// neither).
//
// Every GL error the program causes is WebGL's own: glGetError answers as usual.

var LibraryVelorinGL = {
  $VelorinGL__deps: ['$GL', '$GLImmediate', '$GLEmulation', '$Browser', 'malloc', 'free',
    'glBegin', 'glEnd', 'glVertex2i', 'glVertex2f', 'glVertex3f', 'glVertex4f', 'glTexCoord2f', 'glColor3f',
    'glColor4f', 'glNormal3f', 'glNormal3fv', 'glTranslatef', 'glTranslated', 'glRotatef', 'glScalef',
    'glBindTexture', 'glEnable', 'glDisable', 'glViewport', 'glTexImage2D', 'glMaterialfv',
    'glHint', 'glShadeModel', 'glPixelStorei', 'glDrawArrays', 'glDrawElements', 'glTexCoordPointer',
    'glEnableClientState', 'glDisableClientState', 'glBlendFunc', 'glDepthFunc', 'glDepthMask',
    'glColorMask', 'glScissor', 'glClear', 'glCopyTexImage2D', 'glCopyTexSubImage2D', 'glTexSubImage2D',
    'glTexParameteri', 'glTexParameterf', 'glReadPixels', 'glFinish', 'glFlush', 'glDeleteTextures',
    'glActiveTexture', 'glTexEnvi', 'glTexEnvf', 'glTexEnvfv', 'glAlphaFunc', 'glCullFace', 'glFrontFace',
    'glLineWidth', 'glPolygonOffset', 'glStencilFunc', 'glStencilOp', 'glStencilMask'],
  // Runs after the emulation has put its own functions in place, and before the program's
  // imports are bound to them: first the calls taken over, then the recordable ones
  // wrapped for lists (so that lists replay what is taken over), then the rest.
  $VelorinGL__postset: {{{
    (function() {
      var recordable = [['glBegin', 1], ['glEnd', 0], ['glVertex2i', 2], ['glVertex2f', 2],
                        ['glVertex3f', 3], ['glTexCoord2f', 2], ['glColor3f', 3], ['glColor4f', 4],
                        ['glNormal3f', 3], ['glTranslatef', 3], ['glTranslated', 3],
                        ['glRotatef', 4], ['glScalef', 3], ['glBindTexture', 2],
                        ['glEnable', 1], ['glDisable', 1]];
      var letters = 'abcd';
      return JSON.stringify('VelorinGL.takeOver();\n' + recordable.map(function(entry) {
        var name = entry[0];
        var params = letters.slice(0, entry[1]).split('').join(', ');
        return 'var velorin_' + name + ' = _' + name + '; ' +
               '_' + name + ' = function(' + params + ') { ' +
               'if (VelorinGL.compiling) { VelorinGL.record(velorin_' + name + ', [' + params + ']); ' +
               'if (!VelorinGL.executing) return; } ' +
               'velorin_' + name + '(' + params + '); };';
      }).join('\n') + '\nVelorinGL.hook();\nModule["velorinFlushGL"] = function() { VelorinGL.flush(); };');
    })()
  }}},
  $VelorinGL: {
    compiling: null,   // the ops of the list being compiled, or null
    executing: false,  // GL_COMPILE_AND_EXECUTE
    compilingName: 0,

    // GL's current vertex attributes, which the emulation keeps only inside glBegin/glEnd.
    // (Typed arrays are made in takeOver: a library object's values are copied as text.)
    colour: null,
    texCoord: null,
    normal: null,
    texturing: false,    // GL_TEXTURE_2D on texture unit 0
    modulating: true,    // the texture environment of unit 0 is GL_MODULATE

    // Between glBegin and glEnd: the primitive's mode, its vertices (10 floats each: clip
    // x, y, z, w, s, t, r, g, b, a) and the matrices' product they are taken through.
    mode: -1,
    primitive: null,
    primitiveVertices: 0,
    clipMatrix: null,

    // The batch: 0 empty, 1 triangles as the state draws them, 2 bitmaps of one atlas.
    pending: 0,
    pendingAtlas: null,
    batch: null,
    batchVertices: 0,

    texCoordArray: 0,       // heap floats: the current coordinate once per vertex
    texCoordArrayVertices: 0,
    texCoordArrayHolds: [NaN, NaN],

    // What belongs to the current context: its lists, list base, raster, viewport and
    // the resources of the batches.
    state: function() {
      var c = GL.currentContext;
      if (!c.velorin) {
        c.velorin = {
          lists: {}, nextList: 1, listBase: 0, attribStack: [], callDepth: 0,
          raster: { x: 0, y: 0, z: 0, valid: true, colour: new Float32Array([1, 1, 1, 1]) },
          viewport: [0, 0, GLctx.drawingBufferWidth, GLctx.drawingBufferHeight],   // in the buffer's pixels
          askedViewport: [0, 0, Math.round(GLctx.drawingBufferWidth / VelorinGL.scaleX),
                          Math.round(GLctx.drawingBufferHeight / VelorinGL.scaleY)],  // in the window's
          askedScissor: null,
          programs: null, buffer: null, atlases: []
        };
      }
      return c.velorin;
    },

    // The window's pixels on the drawing buffer. The program draws in the pixels of the
    // window it made, the canvas's size then; the page may since have given the canvas a
    // larger or smaller drawing buffer (a larger page, full screen), so that the picture
    // stays sharp. Every call that names pixels is scaled onto the buffer here: viewport,
    // scissor, the region a texture is copied from, and bitmaps (their pixels grow with
    // the scale). The program never learns of it: its picture is the same, in more pixels.
    scaleX: 1,
    scaleY: 1,
    toBuffer: function(r) {
      var x0 = Math.round(r[0] * VelorinGL.scaleX), y0 = Math.round(r[1] * VelorinGL.scaleY);
      var x1 = Math.round((r[0] + r[2]) * VelorinGL.scaleX), y1 = Math.round((r[1] + r[3]) * VelorinGL.scaleY);
      return [x0, y0, x1 - x0, y1 - y0];
    },
    // The page calls it whenever it sizes the drawing buffer anew; the current viewport
    // and scissor box follow at once.
    setScale: function(x, y) {
      if (x == VelorinGL.scaleX && y == VelorinGL.scaleY) return;
      if (VelorinGL.pending) VelorinGL.flush();
      VelorinGL.scaleX = x;
      VelorinGL.scaleY = y;
      if (!GL.currentContext || !GLctx || !VelorinGL.applyViewport) return;
      VelorinGL.applyViewport();
      VelorinGL.applyScissor();
    },

    record: function(f, args) {
      VelorinGL.compiling.push({ f: f, a: args });
    },

    // Immediate mode, taken over from the emulation.
    takeOver: function() {
      VelorinGL.colour = new Float32Array([1, 1, 1, 1]);
      VelorinGL.texCoord = new Float32Array(2);
      VelorinGL.normal = new Float32Array([0, 0, 1]);
      VelorinGL.primitive = new Float32Array(4096 * 10);
      VelorinGL.clipMatrix = new Float32Array(16);
      VelorinGL.batch = new Float32Array(16384 * 10);
      var emulatedColour4f = _glColor4f;
      var setColour = function(r, g, b, a) {
        var c = VelorinGL.colour;
        c[0] = Math.min(Math.max(r, 0), 1); c[1] = Math.min(Math.max(g, 0), 1);
        c[2] = Math.min(Math.max(b, 0), 1); c[3] = Math.min(Math.max(a, 0), 1);
        // The emulation keeps the current colour for its own draws (array draws).
        if (VelorinGL.mode < 0) emulatedColour4f(r, g, b, a);
      };
      _glColor4f = setColour;
      _glColor3f = function(r, g, b) { setColour(r, g, b, 1); };
      // The emulation keeps a normal only inside its own glBegin/glEnd, which the batch
      // has taken over; no light is ever on to use it.
      _glNormal3f = function(x, y, z) {
        var n = VelorinGL.normal;
        n[0] = x; n[1] = y; n[2] = z;
      };
      _glNormal3fv = function(p) { _glNormal3f(HEAPF32[p >> 2], HEAPF32[(p >> 2) + 1], HEAPF32[(p >> 2) + 2]); };
      VelorinGL.emulated = { begin: _glBegin, end: _glEnd, texCoord2f: _glTexCoord2f, colour4f: emulatedColour4f,
                             vertex4f: _glVertex4f };
      _glTexCoord2f = function(s, t) { VelorinGL.texCoord[0] = s; VelorinGL.texCoord[1] = t; };
      _glVertex4f = function(x, y, z, w) { VelorinGL.vertex(x, y, z, w); };
      _glVertex3f = function(x, y, z) { VelorinGL.vertex(x, y, z, 1); };
      _glVertex2f = function(x, y) { VelorinGL.vertex(x, y, 0, 1); };
      _glVertex2i = _glVertex2f;
      _glBegin = function(mode) { VelorinGL.begin(mode); };
      _glEnd = function() { VelorinGL.end(); };

      // State a batch is drawn with: a change draws the batch first. These three can be
      // in lists, so they are taken over before lists wrap them.
      var enable = _glEnable, disable = _glDisable, bindTexture = _glBindTexture;
      _glEnable = function(cap) {
        if (VelorinGL.pending) VelorinGL.flush();
        if (cap == 0xDE1 /*TEXTURE_2D*/) VelorinGL.texturing = true;
        enable(cap);
      };
      _glDisable = function(cap) {
        if (VelorinGL.pending) VelorinGL.flush();
        if (cap == 0xDE1 /*TEXTURE_2D*/) VelorinGL.texturing = false;
        disable(cap);
      };
      _glBindTexture = function(target, texture) {
        if (VelorinGL.pending) VelorinGL.flush();
        bindTexture(target, texture);
      };
      Browser.moduleContextCreatedCallbacks.push(VelorinGL.contextCreated);
    },

    // A new context starts from GL's defaults.
    contextCreated: function() {
      VelorinGL.colour.set([1, 1, 1, 1]);
      VelorinGL.texCoord.set([0, 0]);
      VelorinGL.normal.set([0, 0, 1]);
      VelorinGL.texturing = false;
      VelorinGL.modulating = true;
      VelorinGL.mode = -1;
      VelorinGL.pending = 0;
      VelorinGL.batchVertices = 0;
    },

    begin: function(mode) {
      var p = GLImmediate.matrix[1], m = GLImmediate.matrix[0], c = VelorinGL.clipMatrix;
      for (var col = 0; col < 4; col++)
        for (var row = 0; row < 4; row++)
          c[col * 4 + row] = p[row] * m[col * 4] + p[4 + row] * m[col * 4 + 1] + p[8 + row] * m[col * 4 + 2] + p[12 + row] * m[col * 4 + 3];
      VelorinGL.mode = mode;
      VelorinGL.primitiveVertices = 0;
    },

    vertex: function(x, y, z, w) {
      if (VelorinGL.mode < 0) return;  // outside glBegin/glEnd a vertex does nothing
      var n = VelorinGL.primitiveVertices;
      if ((n + 1) * 10 > VelorinGL.primitive.length) {
        var grown = new Float32Array(VelorinGL.primitive.length * 2);
        grown.set(VelorinGL.primitive);
        VelorinGL.primitive = grown;
      }
      var v = VelorinGL.primitive, c = VelorinGL.clipMatrix, o = n * 10;
      v[o] = c[0] * x + c[4] * y + c[8] * z + c[12] * w;
      v[o + 1] = c[1] * x + c[5] * y + c[9] * z + c[13] * w;
      v[o + 2] = c[2] * x + c[6] * y + c[10] * z + c[14] * w;
      v[o + 3] = c[3] * x + c[7] * y + c[11] * z + c[15] * w;
      v[o + 4] = VelorinGL.texCoord[0];
      v[o + 5] = VelorinGL.texCoord[1];
      v.set(VelorinGL.colour, o + 6);
      VelorinGL.primitiveVertices = n + 1;
    },

    end: function() {
      var mode = VelorinGL.mode, n = VelorinGL.primitiveVertices;
      VelorinGL.mode = -1;
      // GL's current colour outlives the primitive; the emulation's must follow it.
      GLImmediate.clientColor.set(VelorinGL.colour);
      if (!VelorinGL.batchable(mode)) {
        VelorinGL.emulate(mode, n);
        return;
      }
      VelorinGL.append(mode, n);
    },

    // What the batch draws: triangles of every kind, untextured or modulating, without
    // lighting, fog or alpha test.
    batchable: function(mode) {
      return mode >= 4 && mode <= 9 && !GLEmulation.lightingEnabled && !GLEmulation.fogEnabled &&
             !GLEmulation.alphaTestEnabled && !(VelorinGL.texturing && !VelorinGL.modulating);
    },

    // The primitive's n vertices into the batch, as triangles.
    append: function(mode, n) {
      if (VelorinGL.pending != 1) VelorinGL.flush();
      var v = VelorinGL.primitive;
      var add = function(i) {
        var b = VelorinGL.batchVertices;
        if ((b + 1) * 10 > VelorinGL.batch.length) {
          var grown = new Float32Array(VelorinGL.batch.length * 2);
          grown.set(VelorinGL.batch);
          VelorinGL.batch = grown;
        }
        VelorinGL.batch.set(v.subarray(i * 10, i * 10 + 10), b * 10);
        VelorinGL.batchVertices = b + 1;
      };
      var i;
      switch (mode) {
        case 4:  // TRIANGLES
          for (i = 0; i + 2 < n; i += 3) { add(i); add(i + 1); add(i + 2); }
          break;
        case 5:  // TRIANGLE_STRIP: every other triangle turned back to the strip's winding
          for (i = 2; i < n; i++) {
            if (i & 1) { add(i - 1); add(i - 2); add(i); } else { add(i - 2); add(i - 1); add(i); }
          }
          break;
        case 6:  // TRIANGLE_FAN
        case 9:  // POLYGON
          for (i = 2; i < n; i++) { add(0); add(i - 1); add(i); }
          break;
        case 7:  // QUADS
          for (i = 0; i + 3 < n; i += 4) { add(i); add(i + 1); add(i + 2); add(i); add(i + 2); add(i + 3); }
          break;
        case 8:  // QUAD_STRIP
          for (i = 0; i + 3 < n; i += 2) { add(i); add(i + 1); add(i + 3); add(i); add(i + 3); add(i + 2); }
          break;
      }
      if (VelorinGL.batchVertices) VelorinGL.pending = 1;
    },

    // An array draw from client memory into the batch, as if its vertices had come
    // between glBegin and glEnd: float positions, float texture coordinates (or the
    // current one), float or byte colours (or the current one). False for anything else,
    // which the emulation draws.
    batchArrays: function(mode, first, count) {
      if (!VelorinGL.batchable(mode) || GLctx.currentArrayBufferBinding || GLImmediate.clientActiveTexture != 0) return false;
      var enabled = GLImmediate.enabledClientAttributes, attributes = GLImmediate.clientAttributes;
      var position = enabled[GLImmediate.VERTEX] ? attributes[GLImmediate.VERTEX] : null;
      var texCoord = enabled[GLImmediate.TEXTURE0] ? attributes[GLImmediate.TEXTURE0] : null;
      var colour = enabled[GLImmediate.COLOR] ? attributes[GLImmediate.COLOR] : null;
      if (!position || position.type != 0x1406 || (texCoord && texCoord.type != 0x1406) ||
          (colour && colour.type != 0x1406 && colour.type != 0x1401)) return false;
      for (var unit = 1; unit < GLImmediate.MAX_TEXTURES; unit++) if (enabled[GLImmediate.TEXTURE0 + unit]) return false;
      VelorinGL.begin(mode);
      VelorinGL.mode = -1;
      if ((count + 1) * 10 > VelorinGL.primitive.length) VelorinGL.primitive = new Float32Array((count + 1) * 10);
      var v = VelorinGL.primitive, c = VelorinGL.clipMatrix;
      var pStride = position.stride || position.size * 4;
      var tStride = texCoord ? texCoord.stride || texCoord.size * 4 : 0;
      var cStride = colour ? colour.stride || colour.size * (colour.type == 0x1401 ? 1 : 4) : 0;
      for (var i = 0, o = 0; i < count; i++, o += 10) {
        var at = (position.pointer + (first + i) * pStride) >> 2;
        var x = HEAPF32[at], y = HEAPF32[at + 1];
        var z = position.size > 2 ? HEAPF32[at + 2] : 0, w = position.size > 3 ? HEAPF32[at + 3] : 1;
        v[o] = c[0] * x + c[4] * y + c[8] * z + c[12] * w;
        v[o + 1] = c[1] * x + c[5] * y + c[9] * z + c[13] * w;
        v[o + 2] = c[2] * x + c[6] * y + c[10] * z + c[14] * w;
        v[o + 3] = c[3] * x + c[7] * y + c[11] * z + c[15] * w;
        if (texCoord) {
          var t = (texCoord.pointer + (first + i) * tStride) >> 2;
          v[o + 4] = HEAPF32[t];
          v[o + 5] = texCoord.size > 1 ? HEAPF32[t + 1] : 0;
        } else {
          v[o + 4] = VelorinGL.texCoord[0];
          v[o + 5] = VelorinGL.texCoord[1];
        }
        if (!colour) {
          v.set(VelorinGL.colour, o + 6);
        } else if (colour.type == 0x1401) {
          var b = colour.pointer + (first + i) * cStride;
          v[o + 6] = HEAPU8[b] / 255; v[o + 7] = HEAPU8[b + 1] / 255; v[o + 8] = HEAPU8[b + 2] / 255;
          v[o + 9] = colour.size > 3 ? HEAPU8[b + 3] / 255 : 1;
        } else {
          var f = (colour.pointer + (first + i) * cStride) >> 2;
          v[o + 6] = HEAPF32[f]; v[o + 7] = HEAPF32[f + 1]; v[o + 8] = HEAPF32[f + 2];
          v[o + 9] = colour.size > 3 ? HEAPF32[f + 3] : 1;
        }
      }
      VelorinGL.append(mode, count);
      return true;
    },

    // Points, lines and what the batch cannot draw: the vertices handed to the emulation
    // in clip space, with the matrices set aside for the draw.
    emulate: function(mode, n) {
      VelorinGL.flush();
      var e = VelorinGL.emulated, v = VelorinGL.primitive;
      VelorinGL.withIdentityMatrices(function() {
        e.begin(mode);
        for (var i = 0, o = 0; i < n; i++, o += 10) {
          e.texCoord2f(v[o + 4], v[o + 5]);
          e.colour4f(v[o + 6], v[o + 7], v[o + 8], v[o + 9]);
          e.vertex4f(v[o], v[o + 1], v[o + 2], v[o + 3]);
        }
        e.end();
      });
    },

    withIdentityMatrices: function(draw) {
      var m = GLImmediate.matrix, saved = [new Float32Array(m[0]), new Float32Array(m[1])];
      GLImmediate.matrixLib.mat4.identity(m[0]);
      GLImmediate.matrixLib.mat4.identity(m[1]);
      GLImmediate.matrixVersion[0]++;
      GLImmediate.matrixVersion[1]++;
      GLImmediate.matricesModified = true;
      draw();
      m[0].set(saved[0]);
      m[1].set(saved[1]);
      GLImmediate.matrixVersion[0]++;
      GLImmediate.matrixVersion[1]++;
      GLImmediate.matricesModified = true;
    },

    // The batch's programs: untextured, modulating the bound texture, bitmap bits.
    programs: function(s) {
      if (s.programs) return s.programs;
      function shader(type, source) {
        var sh = GLctx.createShader(type);
        GLctx.shaderSource(sh, source);
        GLctx.compileShader(sh);
        return sh;
      }
      var vertex = shader(GLctx.VERTEX_SHADER,
        'attribute vec4 position; attribute vec2 texCoord; attribute vec4 colour;' +
        'varying vec2 v_texCoord; varying vec4 v_colour;' +
        'void main() { gl_Position = position; v_texCoord = texCoord; v_colour = colour; }');
      var fragments = [
        'void main() { gl_FragColor = v_colour; }',
        'void main() { gl_FragColor = v_colour * texture2D(image, v_texCoord); }',
        'void main() { if (texture2D(image, v_texCoord).r < 0.5) discard; gl_FragColor = v_colour; }'];
      s.programs = fragments.map(function(body) {
        var program = GLctx.createProgram();
        GLctx.attachShader(program, vertex);
        GLctx.attachShader(program, shader(GLctx.FRAGMENT_SHADER,
          'precision highp float; uniform sampler2D image; varying vec2 v_texCoord; varying vec4 v_colour;' + body));
        GLctx.bindAttribLocation(program, 0, 'position');
        GLctx.bindAttribLocation(program, 1, 'texCoord');
        GLctx.bindAttribLocation(program, 2, 'colour');
        GLctx.linkProgram(program);
        return { program: program, image: GLctx.getUniformLocation(program, 'image') };
      });
      s.buffer = GLctx.createBuffer();
      return s.programs;
    },

    // Draws the batch with the state as it stands (nothing that changes it has run since
    // the batch began), gives back every binding used, and leaves the emulation to set
    // itself up again at its next draw.
    flush: function() {
      var kind = VelorinGL.pending, n = VelorinGL.batchVertices;
      VelorinGL.pending = 0;
      VelorinGL.batchVertices = 0;
      if (!kind || !n || !GLctx) return;
      var s = VelorinGL.state();
      var programs = VelorinGL.programs(s);
      var chosen = kind == 2 ? programs[2] : VelorinGL.texturing ? programs[1] : programs[0];
      if (GLImmediate.lastRenderer) GLImmediate.lastRenderer.cleanup();
      GLImmediate.lastRenderer = null;
      var boundBuffer = GLctx.getParameter(GLctx.ARRAY_BUFFER_BINDING);
      var activeUnit = GLctx.getParameter(GLctx.ACTIVE_TEXTURE);
      if (activeUnit != GLctx.TEXTURE0) GLctx.activeTexture(GLctx.TEXTURE0);
      var boundTexture = kind == 2 ? GLctx.getParameter(GLctx.TEXTURE_BINDING_2D) : null;
      if (kind == 2) GLctx.bindTexture(GLctx.TEXTURE_2D, VelorinGL.pendingAtlas.texture);
      GLctx.useProgram(chosen.program);
      GLctx.uniform1i(chosen.image, 0);
      GLctx.bindBuffer(GLctx.ARRAY_BUFFER, s.buffer);
      GLctx.bufferData(GLctx.ARRAY_BUFFER, VelorinGL.batch.subarray(0, n * 10), GLctx.STREAM_DRAW);
      GLctx.enableVertexAttribArray(0);
      GLctx.enableVertexAttribArray(1);
      GLctx.enableVertexAttribArray(2);
      GLctx.vertexAttribPointer(0, 4, GLctx.FLOAT, false, 40, 0);
      GLctx.vertexAttribPointer(1, 2, GLctx.FLOAT, false, 40, 16);
      GLctx.vertexAttribPointer(2, 4, GLctx.FLOAT, false, 40, 24);
      GLctx.drawArrays(GLctx.TRIANGLES, 0, n);
      GLctx.disableVertexAttribArray(0);
      GLctx.disableVertexAttribArray(1);
      GLctx.disableVertexAttribArray(2);
      if (kind == 2) GLctx.bindTexture(GLctx.TEXTURE_2D, boundTexture);
      if (activeUnit != GLctx.TEXTURE0) GLctx.activeTexture(activeUnit);
      GLctx.bindBuffer(GLctx.ARRAY_BUFFER, boundBuffer);
      GLctx.useProgram(GL.currProgram ? GL.programs[GL.currProgram] : null);
      GLImmediate.fixedFunctionProgram = 0;
    },

    hook: function() {
      // Everything that changes how a batch would be drawn, or touches the pixels or
      // textures it draws into or from, draws the batch first.
      var flushFirst = function(f) {
        return function() {
          if (VelorinGL.pending) VelorinGL.flush();
          return f.apply(null, arguments);
        };
      };
      _glBlendFunc = flushFirst(_glBlendFunc);
      _glDepthFunc = flushFirst(_glDepthFunc);
      _glDepthMask = flushFirst(_glDepthMask);
      _glColorMask = flushFirst(_glColorMask);
      _glScissor = flushFirst(_glScissor);
      _glClear = flushFirst(_glClear);
      _glCopyTexImage2D = flushFirst(_glCopyTexImage2D);
      _glCopyTexSubImage2D = flushFirst(_glCopyTexSubImage2D);
      _glTexSubImage2D = flushFirst(_glTexSubImage2D);
      _glTexParameteri = flushFirst(_glTexParameteri);
      _glTexParameterf = flushFirst(_glTexParameterf);
      _glReadPixels = flushFirst(_glReadPixels);
      _glFinish = flushFirst(_glFinish);
      _glFlush = flushFirst(_glFlush);
      _glDeleteTextures = flushFirst(_glDeleteTextures);
      _glActiveTexture = flushFirst(_glActiveTexture);
      _glAlphaFunc = flushFirst(_glAlphaFunc);
      _glCullFace = flushFirst(_glCullFace);
      _glFrontFace = flushFirst(_glFrontFace);
      _glLineWidth = flushFirst(_glLineWidth);
      _glPolygonOffset = flushFirst(_glPolygonOffset);
      _glStencilFunc = flushFirst(_glStencilFunc);
      _glStencilOp = flushFirst(_glStencilOp);
      _glStencilMask = flushFirst(_glStencilMask);
      _glDrawElements = flushFirst(_glDrawElements);

      var texEnvi = flushFirst(_glTexEnvi), texEnvf = flushFirst(_glTexEnvf), texEnvfv = flushFirst(_glTexEnvfv);
      var noteEnvironment = function(pname, value) {
        if (pname == 0x2200 /*TEXTURE_ENV_MODE*/) VelorinGL.modulating = value == 0x2100 /*MODULATE*/;
      };
      _glTexEnvi = function(target, pname, param) { noteEnvironment(pname, param); texEnvi(target, pname, param); };
      _glTexEnvf = function(target, pname, param) { noteEnvironment(pname, param); texEnvf(target, pname, param); };
      _glTexEnvfv = function(target, pname, params) { noteEnvironment(pname, HEAPF32[params >> 2]); texEnvfv(target, pname, params); };

      var viewport = flushFirst(_glViewport);
      VelorinGL.applyViewport = function() {
        var s = VelorinGL.state();
        var v = VelorinGL.toBuffer(s.askedViewport);
        s.viewport[0] = v[0]; s.viewport[1] = v[1]; s.viewport[2] = v[2]; s.viewport[3] = v[3];
        viewport(v[0], v[1], v[2], v[3]);
      };
      _glViewport = function(x, y, w, h) {
        var a = VelorinGL.state().askedViewport;
        a[0] = x; a[1] = y; a[2] = w; a[3] = h;
        VelorinGL.applyViewport();
      };
      var scissor = _glScissor;
      VelorinGL.applyScissor = function() {
        var a = VelorinGL.state().askedScissor;
        if (!a) return;
        var b = VelorinGL.toBuffer(a);
        scissor(b[0], b[1], b[2], b[3]);
      };
      _glScissor = function(x, y, w, h) {
        VelorinGL.state().askedScissor = [x, y, w, h];
        VelorinGL.applyScissor();
      };
      // The texture takes the buffer's pixels of the region: it keeps the detail, and as
      // the program addresses it by coordinates from 0 to 1, only its size in texels
      // differs. WebGL samples a texture whose size is not a power of two only when it
      // does not repeat; the program draws its copies once across, so clamping shows the
      // same picture.
      var copyTexImage = _glCopyTexImage2D;
      _glCopyTexImage2D = function(target, level, internalFormat, x, y, w, h, border) {
        var b = VelorinGL.toBuffer([x, y, w, h]);
        copyTexImage(target, level, internalFormat, b[0], b[1], b[2], b[3], border);
        var powerOfTwo = function(n) { return n > 0 && (n & (n - 1)) == 0; };
        if (target == 0x0DE1 /*TEXTURE_2D*/ && (!powerOfTwo(b[2]) || !powerOfTwo(b[3]))) {
          GLctx.texParameteri(GLctx.TEXTURE_2D, GLctx.TEXTURE_WRAP_S, GLctx.CLAMP_TO_EDGE);
          GLctx.texParameteri(GLctx.TEXTURE_2D, GLctx.TEXTURE_WRAP_T, GLctx.CLAMP_TO_EDGE);
        }
      };

      // Every vertex of an array draw without a coordinate array takes GL's current texture
      // coordinate; the emulation would leave it to whatever the generic attribute of that
      // location last held (often another program's colour).
      var drawArrays = flushFirst(_glDrawArrays);
      _glDrawArrays = function(mode, first, count) {
        if (count > 0 && VelorinGL.batchArrays(mode, first, count)) return;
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
      var texImage2D = flushFirst(_glTexImage2D);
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
        var base = VelorinGL.texCoordArray >> 2;
        for (var i = 0; i < VelorinGL.texCoordArrayVertices; i++) {
          HEAPF32[base + 2 * i] = c[0];
          HEAPF32[base + 2 * i + 1] = c[1];
        }
        held[0] = c[0];
        held[1] = c[1];
      }
      return VelorinGL.texCoordArray;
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
      r.colour.set(VelorinGL.colour);
      if (!r.valid) return;
      var v = s.viewport;
      r.x = v[0] + (cx / cw + 1) * v[2] / 2;
      r.y = v[1] + (cy / cw + 1) * v[3] / 2;
      r.z = (cz / cw + 1) / 2;
    },

    // A bitmap's set bits (255) and unset bits (0) as texels: rows bottom first, most
    // significant bit leftmost, each row padded to the unpack alignment.
    bitmapTexels: function(width, height, bits) {
      var alignment = GLctx.getParameter(GLctx.UNPACK_ALIGNMENT);
      var rowBytes = Math.ceil(Math.ceil(width / 8) / alignment) * alignment;
      var texels = new Uint8Array(width * height);
      for (var row = 0; row < height; row++) {
        for (var col = 0; col < width; col++) {
          var byte = HEAPU8[bits + row * rowBytes + (col >> 3)];
          texels[row * width + col] = (byte & (0x80 >> (col & 7))) ? 255 : 0;
        }
      }
      return texels;
    },

    // A place for a bitmap in one of the context's atlases (textures of bitmaps, filled
    // shelf by shelf, a new one when the last is full), its texels copied there.
    placeBitmap: function(width, height, texels) {
      var s = VelorinGL.state();
      var size = 512;
      if (width + 2 > size || height + 2 > size) return null;
      var atlas = s.atlases[s.atlases.length - 1];
      if (atlas && atlas.x + width + 1 > size) { atlas.x = 1; atlas.y += atlas.shelf + 1; atlas.shelf = 0; }
      if (!atlas || atlas.y + height + 1 > size) {
        atlas = { texture: GLctx.createTexture(), x: 1, y: 1, shelf: 0 };
        var bound = GLctx.getParameter(GLctx.TEXTURE_BINDING_2D);
        GLctx.bindTexture(GLctx.TEXTURE_2D, atlas.texture);
        GLctx.texImage2D(GLctx.TEXTURE_2D, 0, GLctx.LUMINANCE, size, size, 0, GLctx.LUMINANCE, GLctx.UNSIGNED_BYTE,
                         new Uint8Array(size * size));
        GLctx.texParameteri(GLctx.TEXTURE_2D, GLctx.TEXTURE_MIN_FILTER, GLctx.NEAREST);
        GLctx.texParameteri(GLctx.TEXTURE_2D, GLctx.TEXTURE_MAG_FILTER, GLctx.NEAREST);
        GLctx.texParameteri(GLctx.TEXTURE_2D, GLctx.TEXTURE_WRAP_S, GLctx.CLAMP_TO_EDGE);
        GLctx.texParameteri(GLctx.TEXTURE_2D, GLctx.TEXTURE_WRAP_T, GLctx.CLAMP_TO_EDGE);
        GLctx.bindTexture(GLctx.TEXTURE_2D, bound);
        s.atlases.push(atlas);
      }
      var image = { atlas: atlas, width: width, height: height,
                    s0: atlas.x / size, t0: atlas.y / size, s1: (atlas.x + width) / size, t1: (atlas.y + height) / size };
      var bound2 = GLctx.getParameter(GLctx.TEXTURE_BINDING_2D);
      var alignment = GLctx.getParameter(GLctx.UNPACK_ALIGNMENT);
      GLctx.bindTexture(GLctx.TEXTURE_2D, atlas.texture);
      GLctx.pixelStorei(GLctx.UNPACK_ALIGNMENT, 1);
      GLctx.texSubImage2D(GLctx.TEXTURE_2D, 0, atlas.x, atlas.y, width, height, GLctx.LUMINANCE, GLctx.UNSIGNED_BYTE, texels);
      GLctx.pixelStorei(GLctx.UNPACK_ALIGNMENT, alignment);
      GLctx.bindTexture(GLctx.TEXTURE_2D, bound2);
      atlas.x += width + 1;
      atlas.shelf = Math.max(atlas.shelf, height);
      return image;
    },

    // Draws at the raster position (a quad of the bitmap's texels, pixel for pixel, at
    // the raster depth and colour), then moves it.
    bitmap: function(image, xorig, yorig, xmove, ymove) {
      var s = VelorinGL.state();
      var r = s.raster;
      if (!r.valid) return;
      if (image) {
        if (VelorinGL.pending != 2 || VelorinGL.pendingAtlas != image.atlas) VelorinGL.flush();
        var v = s.viewport;
        var sx = VelorinGL.scaleX, sy = VelorinGL.scaleY;
        var x0 = Math.floor(r.x - xorig * sx), y0 = Math.floor(r.y - yorig * sy);
        var left = (x0 - v[0]) / v[2] * 2 - 1, right = (x0 + image.width * sx - v[0]) / v[2] * 2 - 1;
        var bottom = (y0 - v[1]) / v[3] * 2 - 1, top = (y0 + image.height * sy - v[1]) / v[3] * 2 - 1;
        var z = r.z * 2 - 1, c = r.colour;
        var b = VelorinGL.batchVertices;
        if ((b + 6) * 10 > VelorinGL.batch.length) {
          var grown = new Float32Array(VelorinGL.batch.length * 2);
          grown.set(VelorinGL.batch);
          VelorinGL.batch = grown;
        }
        var corners = [[left, bottom, image.s0, image.t0], [right, bottom, image.s1, image.t0], [right, top, image.s1, image.t1],
                       [left, bottom, image.s0, image.t0], [right, top, image.s1, image.t1], [left, top, image.s0, image.t1]];
        for (var k = 0; k < 6; k++) {
          var o = (b + k) * 10, q = corners[k];
          VelorinGL.batch[o] = q[0]; VelorinGL.batch[o + 1] = q[1]; VelorinGL.batch[o + 2] = z; VelorinGL.batch[o + 3] = 1;
          VelorinGL.batch[o + 4] = q[2]; VelorinGL.batch[o + 5] = q[3];
          VelorinGL.batch.set(c, o + 6);
        }
        VelorinGL.batchVertices = b + 6;
        VelorinGL.pending = 2;
        VelorinGL.pendingAtlas = image.atlas;
      }
      r.x += xmove * VelorinGL.scaleX;
      r.y += ymove * VelorinGL.scaleY;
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
    for (var i = 0; i < range; i++) delete s.lists[list + i];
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
    // The bits are taken now, as GL unpacks them when the list is made.
    var image = width && height && bits ? VelorinGL.placeBitmap(width, height, VelorinGL.bitmapTexels(width, height, bits)) : null;
    if (VelorinGL.compiling) {
      VelorinGL.compiling.push({ f: VelorinGL.bitmap, a: [image, xorig, yorig, xmove, ymove] });
      if (!VelorinGL.executing) return;
    }
    VelorinGL.bitmap(image, xorig, yorig, xmove, ymove);
  },
};

mergeInto(LibraryManager.library, LibraryVelorinGL);

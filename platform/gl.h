// platform/gl.h: OpenGL 1.1 and GLU, the one way every file above platform/ reaches them.
//
// Windows' GL headers use the calling-convention and import macros of windows.h, which
// must therefore come first there; elsewhere the system's headers stand on their own.
//
// Back ends: the system's libGL and libGLU on Linux (Mesa's), opengl32 and glu32 on
// Windows; in the page Emscripten's GL emulation over WebGL 1 with
// web/library_velorin_gl.js for what it leaves out, and web/glu_web.cpp's
// gluBuild2DMipmaps.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <GL/gl.h>
#include <GL/glu.h>

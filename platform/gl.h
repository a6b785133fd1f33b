// platform/gl.h: OpenGL 1.1 and GLU, the one way every file above platform/ reaches them.
//
// Windows' GL headers use the calling-convention and import macros of windows.h, which
// must therefore come first there; elsewhere the system's headers stand on their own.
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

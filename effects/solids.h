// effects/solids.h: the cube, the coil, the sliding panels and the logo quad.
//
// The cube and the coil draw in the caller's transformation, colour and texture and
// change no state but the current texture coordinate, normal and material. The panels
// and the logo quad set their own transformation.
//
// Coil surface, angles in degrees converted with 3.142 (not pi):
//   S(t, p) = 1.5 * (cos t (cos p + 2), sin t (cos p + 2), sin p + t - 6.284)
// a tube of radius 1.5 wound at radius 3 around z, climbing 1.5 per radian.
#pragma once
#include <cstdint>

extern float panelOffset;  // how far each panel has slid out: 0 closed, 4 or more open

void drawCube(float halfSize);      // 6 quads, texture coordinates 0..halfSize; leaves (0, h)
void drawCoil(float turns);         // 19 x (floor(turns x 18) + 1) quads; none for negative turns
float coilX(float a, float theta, float phi);
float coilY(float a, float theta, float phi);
float coilZ(float a, float theta, float phi);
void faceNormal(const float* points, float* normal);  // three points (9 floats) -> unit normal
void normalise(float* vector);                        // zero stays zero
// Draws both panels at panelOffset, then moves them: 1 opens, 0 closes, other values
// only draw. Leaves blending off, colour black, the right panel's model-view.
void drawPanels(int32_t mode);
// 2 x 1 quad at (1.35, -2.7, -6) with the bound texture and current colour, blended,
// without depth test. Leaves depth test on, texturing and blending off.
void drawLogoQuad();

// effects/screen_space.h: pixel-unit 2-D passes and the feedback trail.
//
// Glossary
//   view            the size the scene draws in, in pixels: the viewports of the frame
//                   and the extent of screen space. The caller passes it in.
//   screen space    x from 0 (left) to the view's width, y from 0 (top) to its height,
//                   stretched over the current viewport.
//   capture square  the captureSize x captureSize pixels at the lower-left of the back
//                   buffer, the only render-to-texture region.
//   feedback target the captureSize-square texture in slot 1 holding the last snapshot.
//   trail           each snapshot is laid over the screen at 0.9 before the object is
//                   drawn again, so a pixel nothing redraws keeps 0.9^n after n snapshots.
//
// State each call leaves is part of its contract (the frame depends on it); see each line.
#pragma once
#include <cstdint>

inline constexpr int32_t captureSize = 128;

struct ViewSize {
    int32_t width = 0;
    int32_t height = 0;
};

void beginScreenSpace(ViewSize view); // saves both matrices; screen-space projection; model-view mode
void endScreenSpace();              // restores both matrices; model-view mode
void createFeedbackTarget(int32_t slot); // black RGB texture, linear filters, no mipmaps; left bound
// Additive full-viewport layer at (1, 1, 1, 0.9). Leaves: depth test on, blending off,
// blend (source alpha, one), colour (1, 1, 1, 0.9), the slot's texture bound, matrices as found.
// Textured only if 2-D texturing was on.
void drawFeedbackLayer(int32_t slot, ViewSize view);
// Runs draw with the viewport narrowed to the capture square, so that what it draws
// lands in the next snapshot and trails with everything else; then restores the view's
// full viewport. Leaves whatever draw leaves, and the full viewport.
void drawInCaptureSquare(void (*draw)(), ViewSize view);
// Copies the capture square into the feedback target (slot bound, level 0, RGB).
void captureFeedback(int32_t slot);

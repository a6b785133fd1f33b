// effects/flat_quad.h: one textured quad in the plane z = 0 of the current model-view.
//
// The show's flat pieces (panels, logo quad, static layers, end picture) are each one
// quad whose corners come with their own texture coordinates, in a fixed order.
#pragma once
#include "platform/gl.h"

struct QuadCorner {
    float s, t;  // texture coordinates
    float x, y;  // position, z = 0
};

// Sends the four corners in the order given; changes nothing but the current texture
// coordinate, which is the last corner's afterwards.
inline void drawFlatQuad(const QuadCorner (&corners)[4]) {
    glBegin(GL_QUADS);
    for (const QuadCorner& c : corners) {
        glTexCoord2f(c.s, c.t);
        glVertex3f(c.x, c.y, 0.0f);
    }
    glEnd();
}

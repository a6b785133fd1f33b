#include "effects/solids.h"

#include "effects/flat_quad.h"
#include "timing/frame_timer.h"

#include "platform/gl.h"
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

float panelOffset = 0.0f;

// Every face is wound counter-clockwise seen from outside, so back-face culling would
// keep the outer faces.
void drawCube(float h) {
    glBegin(GL_QUADS);
    // z = h
    glTexCoord2f(0, 0); glVertex3f(-h, -h, h);
    glTexCoord2f(h, 0); glVertex3f(h, -h, h);
    glTexCoord2f(h, h); glVertex3f(h, h, h);
    glTexCoord2f(0, h); glVertex3f(-h, h, h);
    // z = -h
    glTexCoord2f(h, 0); glVertex3f(-h, -h, -h);
    glTexCoord2f(h, h); glVertex3f(-h, h, -h);
    glTexCoord2f(0, h); glVertex3f(h, h, -h);
    glTexCoord2f(0, 0); glVertex3f(h, -h, -h);
    // y = h
    glTexCoord2f(0, h); glVertex3f(-h, h, -h);
    glTexCoord2f(0, 0); glVertex3f(-h, h, h);
    glTexCoord2f(h, 0); glVertex3f(h, h, h);
    glTexCoord2f(h, h); glVertex3f(h, h, -h);
    // y = -h
    glTexCoord2f(h, h); glVertex3f(-h, -h, -h);
    glTexCoord2f(0, h); glVertex3f(h, -h, -h);
    glTexCoord2f(0, 0); glVertex3f(h, -h, h);
    glTexCoord2f(h, 0); glVertex3f(-h, -h, h);
    // x = h
    glTexCoord2f(h, 0); glVertex3f(h, -h, -h);
    glTexCoord2f(h, h); glVertex3f(h, h, -h);
    glTexCoord2f(0, h); glVertex3f(h, h, h);
    glTexCoord2f(0, 0); glVertex3f(h, -h, h);
    // x = -h
    glTexCoord2f(0, 0); glVertex3f(-h, -h, -h);
    glTexCoord2f(h, 0); glVertex3f(-h, -h, h);
    glTexCoord2f(h, h); glVertex3f(-h, h, h);
    glTexCoord2f(0, h); glVertex3f(-h, h, -h);
    glEnd();
}

float coilX(float a, float theta, float phi) { return a * std::cos(theta) * (std::cos(phi) + 2.0f); }
float coilY(float a, float theta, float phi) { return a * std::sin(theta) * (std::cos(phi) + 2.0f); }
float coilZ(float a, float theta, float phi) { return a * (std::sin(phi) + theta - 6.284f); }

void normalise(float* v) {
    float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length == 0.0f) length = 1.0f;  // a degenerate face keeps its zero normal
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
}

void faceNormal(const float* p, float* n) {
    const float a[3] = {p[0] - p[3], p[1] - p[4], p[2] - p[5]};
    const float b[3] = {p[3] - p[6], p[4] - p[7], p[5] - p[8]};
    n[0] = a[1] * b[2] - a[2] * b[1];
    n[1] = a[2] * b[0] - a[0] * b[2];
    n[2] = a[0] * b[1] - a[1] * b[0];
    normalise(n);
}

namespace {

constexpr int ringCount = 19;    // tube angle 0, 20, ..., 360 degrees: the seam is drawn twice
constexpr int stepDegrees = 20;
constexpr float tubeScale = 1.5f;

float radians(int64_t degrees) { return (float(degrees) / 180.0f) * 3.142f; }

// The surface only ever meets the 20-degree grid, so every quad is fixed by its
// (ring, step) pair and never changes: compute each once and replay it. A ring's quads
// are kept together, in the order they are drawn, as vertex and normal arrays (the
// quad's flat normal repeated at its four corners), so that a ring goes to GL in one
// call. The table grows when a call winds further than any before, and never shrinks.
struct CoilRing {
    std::vector<float> vertices;  // 4 corners x 3 per quad
    std::vector<float> normals;   // the same normal at each corner
};

struct CoilTable {
    std::array<CoilRing, ringCount> rings;
    int64_t steps = 0;  // quads held per ring

    void growTo(int64_t wanted) {
        if (wanted <= steps) return;
        for (int ring = 0; ring < ringCount; ++ring) {
            CoilRing& r = rings[size_t(ring)];
            // The show's coil stays within about 110 steps: room for them all at once, so
            // that the frames of its first winding allocate nothing.
            const size_t room = size_t(std::max<int64_t>(wanted, 128)) * 12;
            r.vertices.reserve(room);
            r.normals.reserve(room);
            r.vertices.resize(size_t(wanted) * 12);
            r.normals.resize(size_t(wanted) * 12);
            const float phi0 = radians(ring * stepDegrees);
            const float phi1 = radians(ring * stepDegrees + stepDegrees);
            for (int64_t step = steps; step < wanted; ++step) {
                const float theta0 = radians(step * stepDegrees);
                const float theta1 = radians(step * stepDegrees + stepDegrees);
                float* corners = &r.vertices[size_t(step) * 12];
                const float angles[4][2] = {{theta0, phi0}, {theta1, phi0}, {theta1, phi1}, {theta0, phi1}};
                for (int c = 0; c < 4; ++c) {
                    corners[3 * c + 0] = coilX(tubeScale, angles[c][0], angles[c][1]);
                    corners[3 * c + 1] = coilY(tubeScale, angles[c][0], angles[c][1]);
                    corners[3 * c + 2] = coilZ(tubeScale, angles[c][0], angles[c][1]);
                }
                float normal[3];
                faceNormal(corners, normal);
                for (int c = 0; c < 4; ++c)
                    for (int k = 0; k < 3; ++k) r.normals[size_t(step) * 12 + size_t(3 * c + k)] = normal[k];
            }
        }
        steps = wanted;
    }
};

CoilTable coilTable;

// How many 20-degree steps v = 0, 20, ... satisfy v <= limit, counted the way the
// winding is defined (on the float limit) rather than with a floor that could round
// differently at whole turns.
int64_t stepsWithin(float limit) {
    int64_t steps = 0;
    for (int64_t v = 0; float(v) <= limit; v += stepDegrees) ++steps;
    return steps;
}

}  // namespace

// Leaves the material (front and back) at ambient and diffuse (0.4, 0.2, 0.8, 1),
// specular white, and the current normal at the last quad's.
void drawCoil(float turns) {
    static const float purple[4] = {0.4f, 0.2f, 0.8f, 1.0f};
    static const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, purple);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, white);
    const float limit = turns * 360.0f;
    const int64_t steps = limit < 0.0f ? 0 : stepsWithin(limit);
    if (steps == 0) return;
    coilTable.growTo(steps);
    // Only positions and normals come from arrays: every vertex takes the current colour
    // and texture coordinate, as the coil issues neither.
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    for (const CoilRing& ring : coilTable.rings) {
        glVertexPointer(3, GL_FLOAT, 0, ring.vertices.data());
        glNormalPointer(GL_FLOAT, 0, ring.normals.data());
        glDrawArrays(GL_QUADS, 0, GLsizei(steps * 4));
    }
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    // Arrays leave the current normal undefined; the last quad's is the one to keep.
    glNormal3fv(&coilTable.rings[ringCount - 1].normals[size_t(steps - 1) * 12]);
}

// Leaves blending off, colour black, the right panel's model-view; depth test and
// texturing as they were.
void drawPanels(int32_t mode) {
    static const QuadCorner panel[4] = {{0, 0, 0, 0}, {0, 1, 0, 6}, {1, 1, 8, 6}, {1, 0, 8, 0}};
    glDisable(GL_BLEND);
    glColor3f(0.0f, 0.0f, 0.0f);
    const float lefts[2] = {-8.0f - panelOffset, panelOffset};
    for (float left : lefts) {
        glLoadIdentity();
        glTranslatef(left, -3.0f, -7.0f);
        drawFlatQuad(panel);
    }
    // Opening is half the closing speed; each stops at the first step past its end.
    if (mode == 1) {
        if (panelOffset < 4.0f) panelOffset += 0.015f * speedFactor();
    } else if (mode == 0) {
        if (panelOffset > 0.0f) panelOffset -= 0.03f * speedFactor();
    }
}

// Leaves depth test on, texturing and blending off, the logo's model-view.
void drawLogoQuad() {
    static const QuadCorner logo[4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {1, 1, 2, 1}, {1, 0, 2, 0}};
    glDisable(GL_DEPTH_TEST);
    glLoadIdentity();
    glTranslatef(1.35f, -2.7f, -6.0f);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    drawFlatQuad(logo);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
}

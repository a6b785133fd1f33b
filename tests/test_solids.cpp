// The cube, the coil, the panels and the logo quad, drawn into a real context. What
// reaches GL is read back through feedback mode; state is read with glGet*.
#include "effects/solids.h"

#include "support/coil_reference.h"
#include "support/gl_context.h"
#include "timing/frame_timer.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <vector>

namespace {

// Raw feedback values of whatever draw() sends; fails the test on overflow.
template <class Draw>
std::vector<float> feedbackValues(GLenum type, size_t capacity, Draw draw) {
    std::vector<float> buffer(capacity);
    glFeedbackBuffer(GLsizei(capacity), type, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    GLint used = glRenderMode(GL_RENDER);
    EXPECT_GE(used, 0) << "feedback buffer overflowed";
    buffer.resize(size_t(std::max(used, 0)));
    return buffer;
}

// Drawn with polygons as points, every vertex GL receives comes back as one point token,
// in the order sent (filled, Mesa's feedback splits each quad into two triangles).
using Vertex = std::vector<float>;
template <class Draw>
std::vector<Vertex> verticesSent(GLenum type, size_t vertexSize, size_t capacity, Draw draw) {
    glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
    std::vector<float> values = feedbackValues(type, capacity, draw);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    std::vector<Vertex> vertices;
    for (size_t i = 0; i < values.size(); i += vertexSize) {
        const int token = int(values[i++]);
        EXPECT_EQ(token, GL_POINT_TOKEN);
        if (token != GL_POINT_TOKEN) break;
        vertices.emplace_back(values.begin() + long(i), values.begin() + long(i + vertexSize));
    }
    return vertices;
}

// A box that holds every solid whole, so nothing is clipped and split in feedback.
void wideOrtho() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-100, 100, -100, 100, -1000, 1000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

class Solids : public SharedGlSuite {
protected:
    void SetUp() override {
        SharedGlSuite::SetUp();
        if (IsSkipped()) return;
        panelOffset = 0.0f;
        frameClocks.frameTimer.speedFactor = 1.0f;
    }
};

TEST_F(Solids, CoilQuadCountFollowsTurns) {
    wideOrtho();
    const float turnsTable[] = {0.0f,   1.0f,  0.5f, 6.0f, 2.999f, std::nextafter(3.0f, 0.0f),
                                1.0f / 18, 0.01f, -0.01f, -1.0f, std::numeric_limits<float>::quiet_NaN()};
    for (float turns : turnsTable) {
        const size_t expected =
            turns >= 0.0f ? size_t(19 * (std::floor(double(turns) * 18.0) + 1.0)) : 0u;
        auto vertices = verticesSent(GL_2D, 2, 400000, [&] { drawCoil(turns); });
        EXPECT_EQ(vertices.size(), 4 * expected) << "turns " << turns;
    }
}

// Lighting turns each normal into colour, so feedback shows normals as well as corners.
// Calls go up, down and up again so the kept table is grown, reused and regrown.
TEST_F(Solids, CachedCoilIsBitIdenticalToDirectEvaluation) {
    wideOrtho();
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    const float lightAt[4] = {3.0f, 5.0f, 10.0f, 1.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, lightAt);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 20.0f);
    for (float turns : {1.0f, 6.0f, 0.5f, 6.0f, 7.25f, 0.0f}) {
        auto cached = feedbackValues(GL_3D_COLOR, 1000000, [&] { drawCoil(turns); });
        float cachedNormal[3];
        glGetFloatv(GL_CURRENT_NORMAL, cachedNormal);
        auto direct = feedbackValues(GL_3D_COLOR, 1000000, [&] { drawCoilDirectly(turns); });
        float directNormal[3];
        glGetFloatv(GL_CURRENT_NORMAL, directNormal);
        ASSERT_FALSE(cached.empty());
        ASSERT_EQ(cached.size(), direct.size()) << "turns " << turns;
        EXPECT_EQ(std::memcmp(cached.data(), direct.data(), cached.size() * sizeof(float)), 0)
            << "turns " << turns;
        EXPECT_EQ(std::memcmp(cachedNormal, directNormal, sizeof cachedNormal), 0) << "turns " << turns;
    }
    glDisable(GL_LIGHTING);
    glDisable(GL_LIGHT0);
}

TEST_F(Solids, CoilLeavesItsMaterial) {
    const float grey[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, grey);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, grey);
    drawCoil(0.0f);
    float diffuse[4], ambient[4], specular[4];
    glGetMaterialfv(GL_BACK, GL_DIFFUSE, diffuse);
    glGetMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
    glGetMaterialfv(GL_BACK, GL_SPECULAR, specular);
    const float purple[4] = {0.4f, 0.2f, 0.8f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(diffuse[i], purple[i]);
        EXPECT_FLOAT_EQ(ambient[i], purple[i]);
        EXPECT_FLOAT_EQ(specular[i], 1.0f);
    }
}

TEST(SolidsVectors, NormaliseAndFaceNormal) {
    struct Case {
        float in[3], out[3];
    } normaliseCases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{3, 0, 4}, {0.6f, 0, 0.8f}},
        {{0, -2, 0}, {0, -1, 0}},
        {{1e-30f, 0, 0}, {1e-30f, 0, 0}},  // its square underflows: length 0, taken as 1
    };
    for (const Case& c : normaliseCases) {
        float v[3] = {c.in[0], c.in[1], c.in[2]};
        normalise(v);
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(v[i], c.out[i]) << c.in[0] << "," << c.in[1] << "," << c.in[2];
    }

    struct Face {
        float points[9], normal[3];
    } faces[] = {
        {{0, 0, 0, 1, 0, 0, 1, 1, 0}, {0, 0, 1}},
        {{1, 1, 0, 1, 0, 0, 0, 0, 0}, {0, 0, -1}},  // the other winding
        {{0, 0, 0, 0, 5, 0, 0, 5, 5}, {1, 0, 0}},  // scale does not matter
        {{0, 0, 0, 1, 1, 1, 2, 2, 2}, {0, 0, 0}},  // collinear: no face, zero normal
    };
    for (const Face& f : faces) {
        float n[3] = {9, 9, 9};
        faceNormal(f.points, n);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(n[i], f.normal[i], 1e-6f) << "axis " << i;
    }
}

TEST(SolidsVectors, CoilSurfaceAtKnownAngles) {
    // At theta = phi = 0 the point is on the outer rim, 1.5 * 3 out and 1.5 * 6.284 down.
    EXPECT_FLOAT_EQ(coilX(1.5f, 0, 0), 4.5f);
    EXPECT_FLOAT_EQ(coilY(1.5f, 0, 0), 0.0f);
    EXPECT_FLOAT_EQ(coilZ(1.5f, 0, 0), -1.5f * 6.284f);
    // A quarter turn of theta with the tube's top (phi = pi/2) climbs to y.
    const float q = 3.142f / 2;
    EXPECT_NEAR(coilX(1.5f, q, q), 0.0f, 1e-3f);
    EXPECT_NEAR(coilY(1.5f, q, q), 3.0f, 1e-3f);
    EXPECT_NEAR(coilZ(1.5f, q, q), 1.5f * (1 + q - 6.284f), 1e-5f);
}

// Ortho over [-2, 2] on every axis so feedback window coordinates invert to world ones.
class Cube : public Solids {
protected:
    void SetUp() override {
        Solids::SetUp();
        if (IsSkipped()) return;
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-2, 2, -2, 2, -2, 2);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    // GL_3D_COLOR_TEXTURE: x, y, z, RGBA, STRQ; positions back in world units.
    std::vector<Vertex> sent(float half) {
        auto vertices = verticesSent(GL_3D_COLOR_TEXTURE, 11, 4096, [&] { drawCube(half); });
        for (Vertex& v : vertices) {
            v[0] = v[0] / float(gl->width()) * 4 - 2;
            v[1] = v[1] / float(gl->height()) * 4 - 2;
            v[2] = 2 - 4 * v[2];
        }
        return vertices;
    }
};

TEST_F(Cube, SpansItsHalfSizeWithMatchingTextureCoordinates) {
    for (float half : {1.0f, 0.5f}) {
        auto vertices = sent(half);
        ASSERT_EQ(vertices.size(), 24u) << "half " << half;
        std::set<std::pair<int, int>> planes;  // (axis, sign) of each face
        for (size_t face = 0; face < 6; ++face) {
            const Vertex* corner = &vertices[4 * face];
            std::set<std::pair<float, float>> texcoords;
            for (int v = 0; v < 4; ++v) {
                for (int a = 0; a < 3; ++a) EXPECT_NEAR(std::fabs(corner[v][a]), half, 1e-3f);
                texcoords.insert({corner[v][7], corner[v][8]});
            }
            // Each face holds the whole picture square, one corner per vertex.
            const std::set<std::pair<float, float>> square = {{0, 0}, {half, 0}, {half, half}, {0, half}};
            EXPECT_EQ(texcoords, square) << "face " << face;
            for (int a = 0; a < 3; ++a) {
                bool flat = true;
                for (int v = 1; v < 4; ++v) flat = flat && std::fabs(corner[v][a] - corner[0][a]) < 1e-3f;
                if (flat) planes.insert({a, corner[0][a] > 0 ? 1 : -1});
            }
        }
        EXPECT_EQ(planes.size(), 6u) << "each face on its own side, half " << half;
        float texcoord[4];
        glGetFloatv(GL_CURRENT_TEXTURE_COORDS, texcoord);
        EXPECT_FLOAT_EQ(texcoord[0], 0.0f);
        EXPECT_FLOAT_EQ(texcoord[1], half);
    }
}

// Culling back faces keeps exactly the faces turned towards the viewer: the three a
// corner view sees, whatever the winding of the others.
TEST_F(Cube, FacesAreWoundOutwards) {
    glRotatef(30, 1, 0, 0);
    glRotatef(40, 0, 1, 0);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    auto vertices = sent(1.0f);
    glDisable(GL_CULL_FACE);
    EXPECT_EQ(vertices.size(), 12u);
}

TEST_F(Cube, SizeZeroCollapsesToTheOrigin) {
    auto vertices = sent(0.0f);
    EXPECT_EQ(vertices.size(), 24u);
    for (const Vertex& v : vertices)
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(v[a], 0.0f, 1e-6f);
}

TEST_F(Solids, PanelsMoveByModeAndStop) {
    struct Case {
        int mode;
        float start, speed, afterOne, afterTwo;
    } cases[] = {
        {1, 3.99f, 1.0f, 3.99f + 0.015f, 3.99f + 0.015f},  // past 4: stops
        {0, 0.01f, 1.0f, 0.01f - 0.03f, 0.01f - 0.03f},    // past 0: stops
        {1, 0.0f, 2.0f, 0.03f, 0.06f},                     // twice the frame time, twice the step
        {0, 4.0f, 0.5f, 4.0f - 0.015f, 4.0f - 0.03f},
        {2, 1.5f, 1.0f, 1.5f, 1.5f},  // any other mode only draws
        {-1, 1.5f, 1.0f, 1.5f, 1.5f},
        {1, 4.0f, 1.0f, 4.0f, 4.0f},  // fully open stays
        {0, 0.0f, 1.0f, 0.0f, 0.0f},  // fully closed stays
    };
    for (const Case& c : cases) {
        panelOffset = c.start;
        frameClocks.frameTimer.speedFactor = c.speed;
        drawPanels(c.mode);
        EXPECT_FLOAT_EQ(panelOffset, c.afterOne) << "mode " << c.mode << " from " << c.start;
        drawPanels(c.mode);
        EXPECT_FLOAT_EQ(panelOffset, c.afterTwo) << "mode " << c.mode << " from " << c.start;
    }
}

TEST_F(Solids, ClosedPanelsCoverTheCentreAndOpenOnesClearIt) {
    struct Case {
        float offset;
        bool covered;
    } cases[] = {{0.0f, true}, {4.0f, false}};
    for (const Case& c : cases) {
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_BLEND);
        glColor4f(1, 0, 0, 1);
        panelOffset = c.offset;
        drawPanels(2);
        const int cx = gl->width() / 2, cy = gl->height() / 2;
        for (auto [x, y] : {std::pair{cx - 3, cy}, std::pair{cx + 3, cy}, std::pair{cx - 100, cy + 100},
                            std::pair{cx + 100, cy - 100}}) {
            Rgb p = gl->pixel(x, y);
            const int expected = c.covered ? 0 : 255;
            EXPECT_EQ(p.r, expected) << "offset " << c.offset << " at " << x << "," << y;
            EXPECT_EQ(p.g, expected);
            EXPECT_EQ(p.b, expected);
        }
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        float colour[4];
        glGetFloatv(GL_CURRENT_COLOR, colour);
        EXPECT_EQ(colour[0], 0.0f);
        EXPECT_EQ(colour[1], 0.0f);
        EXPECT_EQ(colour[2], 0.0f);
        float m[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        EXPECT_FLOAT_EQ(m[12], c.offset) << "right panel's model-view";
        EXPECT_FLOAT_EQ(m[13], -3.0f);
        EXPECT_FLOAT_EQ(m[14], -7.0f);
    }
}

TEST_F(Solids, PanelsLeaveDepthTestAndTexturingAlone) {
    for (bool on : {false, true}) {
        if (on) {
            glEnable(GL_DEPTH_TEST);
            glEnable(GL_TEXTURE_2D);
        } else {
            glDisable(GL_DEPTH_TEST);
            glDisable(GL_TEXTURE_2D);
        }
        drawPanels(2);
        EXPECT_EQ(bool(glIsEnabled(GL_DEPTH_TEST)), on);
        EXPECT_EQ(bool(glIsEnabled(GL_TEXTURE_2D)), on);
    }
    glDisable(GL_TEXTURE_2D);
}

// The quad must show through anything already in the depth buffer and leave the same
// state whatever it found.
TEST_F(Solids, LogoQuadDrawsOverDepthAndLeavesItsState) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const unsigned char white[4 * 4 * 3] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                            255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                            255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                            255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 4, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    for (int before = 0; before < 8; ++before) {
        const bool depth = before & 1, texturing = before & 2, blending = before & 4;
        depth ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
        texturing ? glEnable(GL_TEXTURE_2D) : glDisable(GL_TEXTURE_2D);
        blending ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
        glClearColor(0, 0, 0.2f, 1);
        glClearDepth(0.0);  // nearer than anything: a depth-tested quad would vanish
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glColor4f(1.0f, 0.5f, 0.0f, 1.0f);
        drawLogoQuad();
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST)) << "before " << before;
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << "before " << before;
        EXPECT_FALSE(glIsEnabled(GL_BLEND)) << "before " << before;
        // World (2, -2.2, -6) is inside the quad; added onto the blue clear.
        Rgb inside = gl->pixel(513, 28);
        EXPECT_EQ(inside.r, 255);
        EXPECT_NEAR(inside.g, 128, 1);
        EXPECT_NEAR(inside.b, 51, 1);
        Rgb outside = gl->pixel(gl->width() / 2, gl->height() / 2);
        EXPECT_EQ(outside.r, 0);
    }
    glClearDepth(1.0);
    glDeleteTextures(1, &texture);
}

}  // namespace

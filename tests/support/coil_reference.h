// The coil as its definition reads, evaluated point by point with nothing kept: what the
// show's cached coil must send to GL exactly, and what it is measured against.
#pragma once
#include "effects/solids.h"

#include <GL/gl.h>

inline void drawCoilDirectly(float turns) {
    const float purple[4] = {0.4f, 0.2f, 0.8f, 1.0f};
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, purple);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, white);
    auto rad = [](int d) { return (float(d) / 180.0f) * 3.142f; };
    const float limit = turns * 360.0f;
    glBegin(GL_QUADS);
    for (int u = 0; u <= 360; u += 20) {
        if (limit < 0) continue;
        const float phi0 = rad(u), phi1 = rad(u + 20);
        for (int v = 0; float(v) <= limit; v += 20) {
            const float theta0 = rad(v), theta1 = rad(v + 20);
            const float at[4][2] = {{theta0, phi0}, {theta1, phi0}, {theta1, phi1}, {theta0, phi1}};
            float p[12];
            for (int c = 0; c < 4; ++c) {
                p[3 * c] = coilX(1.5f, at[c][0], at[c][1]);
                p[3 * c + 1] = coilY(1.5f, at[c][0], at[c][1]);
                p[3 * c + 2] = coilZ(1.5f, at[c][0], at[c][1]);
            }
            float n[3];
            faceNormal(p, n);
            glNormal3fv(n);
            for (int c = 0; c < 4; ++c) glVertex3fv(p + 3 * c);
        }
    }
    glEnd();
}

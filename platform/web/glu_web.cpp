// gluBuild2DMipmaps, which Emscripten's GLU leaves out: the picture scaled to the nearest
// power of two on each side (within the largest texture GL takes), then halved level by
// level down to 1 x 1 by averaging each 2 x 2 block (a pair once one side is 1), every
// level uploaded with glTexImage2D.
//
// Features: 8-bit unsigned data (GL_UNSIGNED_BYTE) of GL_RGB, GL_RGBA, GL_LUMINANCE,
// GL_LUMINANCE_ALPHA or GL_ALPHA, rows padded to the current unpack alignment.
// Missing: other data types and packed formats (GLU_INVALID_ENUM); the unpack row
// length and skips, which WebGL 1 does not have either.
#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

int componentsOf(GLenum format) {
    switch (format) {
    case GL_RGB: return 3;
    case GL_RGBA: return 4;
    case GL_LUMINANCE: return 1;
    case GL_LUMINANCE_ALPHA: return 2;
    case GL_ALPHA: return 1;
    default: return 0;
    }
}

// The power of two nearest to n (the larger one when n lies exactly between two).
GLint nearestPowerOfTwo(GLint n) {
    GLint lower = 1;
    while (lower * 2 <= n) lower *= 2;
    const GLint upper = lower * 2;
    return n - lower < upper - n ? lower : upper;
}

// Box filter: every target texel is the mean of the source area it covers, each source
// texel weighted by how much of it lies inside.
std::vector<uint8_t> scaled(const std::vector<uint8_t>& source, int width, int height, int components,
                            int newWidth, int newHeight) {
    std::vector<uint8_t> out(size_t(newWidth) * size_t(newHeight) * size_t(components));
    const double sx = double(width) / newWidth, sy = double(height) / newHeight;
    std::vector<double> sum(static_cast<size_t>(components));
    for (int y = 0; y < newHeight; ++y) {
        const double y0 = y * sy, y1 = y0 + sy;
        for (int x = 0; x < newWidth; ++x) {
            const double x0 = x * sx, x1 = x0 + sx;
            std::fill(sum.begin(), sum.end(), 0.0);
            double area = 0;
            for (int j = int(y0); j < height && j < y1; ++j) {
                const double wy = std::min(y1, j + 1.0) - std::max(y0, double(j));
                for (int i = int(x0); i < width && i < x1; ++i) {
                    const double w = wy * (std::min(x1, i + 1.0) - std::max(x0, double(i)));
                    if (w <= 0) continue;
                    const uint8_t* texel = &source[(size_t(j) * size_t(width) + size_t(i)) * size_t(components)];
                    for (int c = 0; c < components; ++c) sum[size_t(c)] += w * texel[c];
                    area += w;
                }
            }
            uint8_t* target = &out[(size_t(y) * size_t(newWidth) + size_t(x)) * size_t(components)];
            for (int c = 0; c < components; ++c) target[c] = uint8_t(sum[size_t(c)] / area + 0.5);
        }
    }
    return out;
}

// The next level: each texel the rounded mean of the 2 x 2 block (or pair) below it.
std::vector<uint8_t> halved(const std::vector<uint8_t>& source, int width, int height, int components) {
    const int newWidth = width > 1 ? width / 2 : 1, newHeight = height > 1 ? height / 2 : 1;
    const int stepX = width > 1 ? 1 : 0, stepY = height > 1 ? 1 : 0;
    std::vector<uint8_t> out(size_t(newWidth) * size_t(newHeight) * size_t(components));
    auto at = [&](int x, int y, int c) { return int(source[(size_t(y) * size_t(width) + size_t(x)) * size_t(components) + size_t(c)]); };
    for (int y = 0; y < newHeight; ++y)
        for (int x = 0; x < newWidth; ++x)
            for (int c = 0; c < components; ++c) {
                const int x0 = x * (1 + stepX), y0 = y * (1 + stepY);
                const int total = at(x0, y0, c) + at(x0 + stepX, y0, c) + at(x0, y0 + stepY, c) + at(x0 + stepX, y0 + stepY, c);
                out[(size_t(y) * size_t(newWidth) + size_t(x)) * size_t(components) + size_t(c)] = uint8_t((total + 2) / 4);
            }
    return out;
}

}  // namespace

extern "C" GLint gluBuild2DMipmaps(GLenum target, GLint internalFormat, GLint width, GLint height, GLenum format,
                                   GLenum type, const void* data) {
    const int components = componentsOf(format);
    if (type != GL_UNSIGNED_BYTE || components == 0) return GLU_INVALID_ENUM;
    if (width < 1 || height < 1) return GLU_INVALID_VALUE;

    GLint alignment = 4, largest = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    if (alignment < 1) alignment = 1;
    if (largest < 1) largest = 64;

    // Packed copy of the caller's rows.
    const size_t rowBytes = size_t(width) * size_t(components);
    const size_t stride = (rowBytes + size_t(alignment) - 1) / size_t(alignment) * size_t(alignment);
    std::vector<uint8_t> level(rowBytes * size_t(height));
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (GLint row = 0; row < height; ++row)
        std::copy(bytes + size_t(row) * stride, bytes + size_t(row) * stride + rowBytes, level.begin() + ptrdiff_t(size_t(row) * rowBytes));

    GLint w = nearestPowerOfTwo(width), h = nearestPowerOfTwo(height);
    while (w > largest) w /= 2;
    while (h > largest) h /= 2;
    if (w != width || h != height) level = scaled(level, width, height, components, w, h);

    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (GLint n = 0;; ++n) {
        glTexImage2D(target, n, internalFormat, w, h, 0, format, GL_UNSIGNED_BYTE, level.data());
        if (w == 1 && h == 1) break;
        level = halved(level, w, h, components);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    return 0;
}

// Draws the show's seven pictures and writes them as JPEGs into the folder given as the
// first argument (data/imagenes by default). Everything is drawn from fixed seeds, so
// running it again gives the same pictures.
//
//   kiwi.jpg       256 x 256  cube and coil texture; repeats, so it tiles seamlessly
//   particula.jpg   64 x  64  particle sprite; drawn additively, black is transparent
//   vel.jpg        256 x 128  corner logo; additive, pulses with the music
//   estatica.jpg   256 x 256  static, first frame; additive over the whole screen
//   estatica1.jpg  256 x 256  static, second frame
//   velorin.jpg    512 x 512  end card; modulated by the closing fade
//   fuente.jpg     512 x 512  glyph sheet of the texture font (16 x 16 cells of 32 x 32)
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr float pi = 3.14159265358979f;

// ---------------------------------------------------------------------------------------
// Basics

struct Rng {
    uint64_t state;
    explicit Rng(uint64_t seed) : state(seed) {}
    uint64_t next() {  // splitmix64: tiny and good enough for pictures
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    float uniform() { return float(next() >> 40) / float(1ull << 24); }
    float range(float lo, float hi) { return lo + (hi - lo) * uniform(); }
};

struct Colour {
    float r = 0, g = 0, b = 0;
};
Colour operator*(Colour c, float k) { return {c.r * k, c.g * k, c.b * k}; }
Colour operator+(Colour a, Colour b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Colour mix(Colour a, Colour b, float t) { return a * (1 - t) + b * t; }
Colour rgb(int r, int g, int b) { return {r / 255.0f, g / 255.0f, b / 255.0f}; }

float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }
float smoothstep(float e0, float e1, float x) {
    float t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

// Top row first, as JPEG stores it.
struct Picture {
    int w, h;
    std::vector<Colour> p;
    Picture(int width, int height) : w(width), h(height), p(size_t(width) * size_t(height)) {}
    Colour& at(int x, int y) { return p[size_t(y) * size_t(w) + size_t(x)]; }
};

struct Mask {
    int w, h;
    std::vector<float> a;
    Mask(int width, int height) : w(width), h(height), a(size_t(width) * size_t(height), 0.0f) {}
    float& at(int x, int y) { return a[size_t(y) * size_t(w) + size_t(x)]; }
    float get(int x, int y) const {
        if (x < 0 || y < 0 || x >= w || y >= h) return 0.0f;
        return a[size_t(y) * size_t(w) + size_t(x)];
    }
};

// Separable Gaussian; outside the mask counts as empty so nothing wraps round.
Mask blur(const Mask& in, float sigma) {
    const int radius = int(std::ceil(sigma * 3));
    std::vector<float> kernel(size_t(2 * radius + 1));
    float sum = 0;
    for (int i = -radius; i <= radius; ++i) sum += kernel[size_t(i + radius)] = std::exp(-0.5f * i * i / (sigma * sigma));
    for (float& k : kernel) k /= sum;
    Mask across(in.w, in.h), out(in.w, in.h);
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x) {
            float v = 0;
            for (int i = -radius; i <= radius; ++i) v += kernel[size_t(i + radius)] * in.get(x + i, y);
            across.at(x, y) = v;
        }
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x) {
            float v = 0;
            for (int i = -radius; i <= radius; ++i) v += kernel[size_t(i + radius)] * across.get(x, y + i);
            out.at(x, y) = v;
        }
    return out;
}

bool writeJpeg(const std::string& path, Picture& picture, Rng* dither) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    jpeg_compress_struct compressor;
    jpeg_error_mgr errors;
    compressor.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compressor);
    jpeg_stdio_dest(&compressor, file);
    compressor.image_width = JDIMENSION(picture.w);
    compressor.image_height = JDIMENSION(picture.h);
    compressor.input_components = 3;
    compressor.in_color_space = JCS_RGB;
    jpeg_set_defaults(&compressor);
    jpeg_set_quality(&compressor, 90, TRUE);
    // Full-resolution colour: the glyph edges and the logo's thin lines stay clean.
    for (int c = 0; c < compressor.num_components; ++c) {
        compressor.comp_info[c].h_samp_factor = 1;
        compressor.comp_info[c].v_samp_factor = 1;
    }
    compressor.optimize_coding = TRUE;
    jpeg_start_compress(&compressor, TRUE);
    std::vector<JSAMPLE> row(size_t(picture.w) * 3);
    for (int y = 0; y < picture.h; ++y) {
        for (int x = 0; x < picture.w; ++x) {
            const Colour c = picture.at(x, y);
            const float channel[3] = {c.r, c.g, c.b};
            for (int i = 0; i < 3; ++i) {
                float v = clamp01(channel[i]) * 255.0f;
                // Dither only where there is light: black must stay exactly black.
                if (dither && v > 0.0f) v += dither->uniform() - dither->uniform();
                row[size_t(x) * 3 + size_t(i)] = JSAMPLE(std::lround(std::min(255.0f, std::max(0.0f, v))));
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&compressor, rows, 1);
    }
    jpeg_finish_compress(&compressor);
    jpeg_destroy_compress(&compressor);
    std::fclose(file);
    std::printf("wrote %s (%dx%d)\n", path.c_str(), picture.w, picture.h);
    return true;
}

// ---------------------------------------------------------------------------------------
// Text, with the faces the system offers for a family name.

class Font {
public:
    Font(FT_Library library, const char* family, bool bold, bool italic) {
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(""));
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
        FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        FcPatternDestroy(pattern);
        if (!match) return;
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            if (FT_New_Face(library, reinterpret_cast<const char*>(file), index, &face) != 0) face = nullptr;
        }
        FcPatternDestroy(match);
    }
    ~Font() {
        if (face) FT_Done_Face(face);
    }
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    bool ok() const { return face != nullptr; }

    struct Glyph {
        int left = 0, top = 0, width = 0, rows = 0;
        float advance = 0;
        std::vector<float> coverage;
    };

    // One glyph at a pixel size, squeezed across by scaleX and slanted by shear, placed at
    // the fractional pen position subX (0..1).
    Glyph render(unsigned long code, float size, float scaleX = 1, float shear = 0, float subX = 0) {
        Glyph glyph;
        FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(size * 64)), 72, 72);
        FT_Matrix matrix{FT_Fixed(std::lround(scaleX * 65536)), FT_Fixed(std::lround(shear * 65536)), 0, 0x10000};
        FT_Vector delta{FT_Pos(std::lround(subX * 64)), 0};
        FT_Set_Transform(face, &matrix, &delta);
        if (FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_HINTING) != 0) return glyph;
        const FT_GlyphSlot slot = face->glyph;
        glyph.left = slot->bitmap_left;
        glyph.top = slot->bitmap_top;
        glyph.width = int(slot->bitmap.width);
        glyph.rows = int(slot->bitmap.rows);
        glyph.advance = float(slot->advance.x) / 64.0f;
        glyph.coverage.resize(size_t(glyph.width) * size_t(glyph.rows));
        for (int y = 0; y < glyph.rows; ++y)
            for (int x = 0; x < glyph.width; ++x)
                glyph.coverage[size_t(y) * size_t(glyph.width) + size_t(x)] =
                    slot->bitmap.buffer[y * slot->bitmap.pitch + x] / 255.0f;
        return glyph;
    }

    float measure(const char* text, float size, float scaleX = 1, float tracking = 0) {
        float pen = 0;
        for (const char* c = text; *c; ++c) pen += render(static_cast<unsigned char>(*c), size, scaleX).advance + tracking;
        return pen - tracking;
    }

    // Draws text with its baseline at baselineY (pixel rows from the top).
    void draw(Mask& mask, const char* text, float penX, int baselineY, float size, float scaleX = 1,
              float shear = 0, float tracking = 0) {
        for (const char* c = text; *c; ++c) {
            const float whole = std::floor(penX);
            Glyph g = render(static_cast<unsigned char>(*c), size, scaleX, shear, penX - whole);
            stamp(mask, g, int(whole) + g.left, baselineY - g.top);
            penX += g.advance + tracking;
        }
    }

    static void stamp(Mask& mask, const Glyph& g, int x0, int y0) {
        for (int y = 0; y < g.rows; ++y)
            for (int x = 0; x < g.width; ++x) {
                const int mx = x0 + x, my = y0 + y;
                if (mx < 0 || my < 0 || mx >= mask.w || my >= mask.h) continue;
                float& m = mask.at(mx, my);
                m = std::max(m, g.coverage[size_t(y) * size_t(g.width) + size_t(x)]);
            }
    }

private:
    FT_Face face = nullptr;
};

// ---------------------------------------------------------------------------------------
// kiwi.jpg: kiwi slices on a magenta ground. The texture repeats on the cube, so every
// distance is taken round the torus and the tile has no seams.

float wrapped(float d, float period) {
    d = std::fmod(d, period);
    if (d < -period / 2) d += period;
    if (d >= period / 2) d -= period;
    return d;
}

struct KiwiSlice {
    float cx, cy, radius, turn;
    struct Seed {
        float angle, distance, length, width;
    };
    std::vector<Seed> seeds;
    std::vector<float> rays;  // angular phase of each pale ray

    KiwiSlice(float x, float y, float r, Rng& rng) : cx(x), cy(y), radius(r), turn(rng.range(0, 2 * pi)) {
        const int seedCount = 58;
        for (int i = 0; i < seedCount; ++i) {
            Seed s;
            s.angle = 2 * pi * (i + rng.range(-0.3f, 0.3f)) / seedCount;
            s.distance = rng.range(0.34f, 0.46f);
            s.length = rng.range(0.055f, 0.075f);
            s.width = rng.range(0.018f, 0.026f);
            seeds.push_back(s);
        }
        for (int i = 0; i < 40; ++i) rays.push_back(2 * pi * (i + rng.range(-0.25f, 0.25f)) / 40);
    }

    // Colour and coverage of the slice at a point (pixel units, in the tile).
    bool shade(float px, float py, Colour& out) const {
        const float dx = wrapped(px - cx, 256), dy = wrapped(py - cy, 256);
        const float u = std::sqrt(dx * dx + dy * dy) / radius;
        if (u >= 1) return false;
        const float theta = std::atan2(dy, dx) + turn;

        // Flesh: a bright green that deepens outwards, with fine radial grain.
        Colour flesh = mix(rgb(176, 232, 60), rgb(70, 168, 18), smoothstep(0.25f, 0.92f, u));
        const float grain = 0.5f + 0.5f * std::sin(theta * 90 + 4 * std::sin(theta * 13 + u * 9));
        flesh = flesh * (0.9f + 0.12f * grain);
        float ray = 0;
        for (float phase : rays) {
            float a = wrapped(theta - phase, 2 * pi) * u * radius;  // distance across the ray, in pixels
            ray = std::max(ray, std::exp(-a * a / 1.2f));
        }
        ray *= smoothstep(0.2f, 0.35f, u) * (1 - smoothstep(0.55f, 0.88f, u));
        Colour c = mix(flesh, rgb(225, 245, 170), 0.55f * ray);

        // Pale core, a little oval.
        const float cu = std::sqrt(dx * dx * 1.25f + dy * dy * 0.8f) / radius;
        c = mix(c, rgb(246, 244, 205), 1 - smoothstep(0.22f, 0.29f, cu));

        // Seeds: dark drops pointing outwards, each with a glint.
        for (const Seed& s : seeds) {
            const float a = s.angle - turn;
            const float sx = std::cos(a) * s.distance * radius, sy = std::sin(a) * s.distance * radius;
            const float ox = dx - sx, oy = dy - sy;
            const float along = (ox * std::cos(a) + oy * std::sin(a)) / (s.length * radius);
            const float across = (-ox * std::sin(a) + oy * std::cos(a)) / (s.width * radius);
            const float q = along * along + across * across;
            if (q < 1) {
                c = rgb(28, 16, 10);
                if ((along + 0.35f) * (along + 0.35f) + across * across < 0.08f) c = rgb(110, 90, 70);
            }
        }

        // Pale rim under the skin, then the brown skin.
        c = mix(c, rgb(196, 226, 112), smoothstep(0.88f, 0.91f, u));
        const float fuzz = 0.85f + 0.3f * (0.5f + 0.5f * std::sin(theta * 150));
        c = mix(c, rgb(120, 74, 36) * fuzz, smoothstep(0.935f, 0.955f, u));
        out = c;
        return true;
    }
};

Picture makeKiwi() {
    Rng rng(0x6B697769);
    const std::vector<KiwiSlice> slices = {KiwiSlice(128, 128, 78, rng), KiwiSlice(0, 0, 78, rng)};
    Picture pic(256, 256);
    const int ss = 4;  // samples per pixel side
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            Colour sum;
            for (int j = 0; j < ss; ++j)
                for (int i = 0; i < ss; ++i) {
                    const float px = x + (i + 0.5f) / ss, py = y + (j + 0.5f) / ss;
                    Colour c;
                    bool inSlice = false;
                    for (const KiwiSlice& s : slices)
                        if (s.shade(px, py, c)) {
                            inSlice = true;
                            break;
                        }
                    if (!inSlice) {
                        // Magenta with diagonal stripes whose period divides the tile.
                        const float stripe = 0.5f + 0.5f * std::sin(2 * pi * (px + py) / 32);
                        c = mix(rgb(214, 24, 132), rgb(244, 58, 160), smoothstep(0.3f, 0.7f, stripe));
                        // Sunny dots in the two gaps between slices.
                        const float dots[2][2] = {{128, 0}, {0, 128}};
                        for (const auto& dot : dots) {
                            const float ddx = wrapped(px - dot[0], 256), ddy = wrapped(py - dot[1], 256);
                            const float d = std::sqrt(ddx * ddx + ddy * ddy);
                            if (d < 20) c = mix(rgb(255, 214, 30), rgb(255, 240, 120), 1 - d / 20);
                            else if (d < 24) c = rgb(255, 150, 40);
                        }
                    }
                    sum = sum + c;
                }
            pic.at(x, y) = sum * (1.0f / (ss * ss));
        }
    return pic;
}

// ---------------------------------------------------------------------------------------
// particula.jpg: a soft glow. The outer ring of 8 x 8 blocks is left completely black so
// that JPEG ringing cannot lift the edges off zero.

Picture makeParticle() {
    Picture pic(64, 64);
    const float c = 31.5f, radius = 24.0f;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const float r = std::hypot(x - c, y - c);
            const float u = r / radius;
            if (u >= 1) continue;
            const float window = (1 - u * u) * (1 - u * u);
            const float v = window * (1 - 0.3f * u) + 0.3f * std::exp(-r * r / 8.0f);
            pic.at(x, y) = Colour{1.0f, 0.97f, 0.92f} * std::min(1.0f, v);
        }
    return pic;
}

// ---------------------------------------------------------------------------------------
// vel.jpg: the word in bold slanted chrome with a blue halo and the 80s horizon cuts.

Picture makeLogo(Font& bold) {
    const int w = 256, h = 128;
    Mask letters(w, h);
    const float size = 74, shear = 0.2f, tracking = -2;
    const char* word = "velorin";
    const float width = bold.measure(word, size, 1, tracking);
    const int baseline = 90;
    bold.draw(letters, word, (w - width) / 2 - 6, baseline, size, 1, shear, tracking);

    // Horizon cuts: gaps that get wider towards the bottom of the letters.
    for (int y = 0; y < h; ++y) {
        const float depth = (y - 64) / float(baseline - 64);
        if (depth < 0) continue;
        const float period = 7, gap = 0.8f + 2.2f * depth;
        const float phase = std::fmod(float(y - 64), period);
        if (phase > period - gap)
            for (int x = 0; x < w; ++x) letters.at(x, y) *= 0.0f;
    }

    const Mask halo = blur(letters, 4.0f);
    Picture pic(w, h);
    const int top = baseline - int(size * 0.74f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float t = (y - top) / float(baseline - top);  // 0 at the ascenders, 1 at the baseline
            Colour chrome;
            if (t < 0.52f) chrome = mix(rgb(90, 200, 255), rgb(235, 250, 255), smoothstep(0.0f, 0.52f, t));
            else chrome = mix(rgb(255, 150, 60), rgb(200, 30, 120), smoothstep(0.52f, 1.0f, t));
            // A hard bright horizon line through the middle, as on chrome.
            if (t >= 0.5f && t < 0.56f) chrome = rgb(255, 255, 255);
            const float a = letters.get(x, y);
            const float g = std::min(1.0f, halo.get(x, y) * 1.6f) * (1 - a);
            pic.at(x, y) = chrome * a + rgb(70, 60, 255) * (0.85f * g);
        }
    return pic;
}

// ---------------------------------------------------------------------------------------
// estatica*.jpg: grey television noise with scanlines and rolling bands. Everything
// periodic has a period that divides 256, so the frame tiles.

Picture makeStatic(uint64_t seed) {
    Rng rng(seed);
    const int n = 256;
    std::vector<float> rowGain(n);
    const float phase1 = rng.range(0, 2 * pi), phase2 = rng.range(0, 2 * pi);
    for (int y = 0; y < n; ++y) {
        float g = 0.85f + 0.2f * std::sin(2 * pi * 3 * y / n + phase1) + 0.1f * std::sin(2 * pi * 11 * y / n + phase2);
        g += rng.range(-0.12f, 0.12f);
        if (y % 2) g *= 0.72f;  // scanlines
        rowGain[size_t(y)] = g;
    }
    // A few brighter torn lines, each smeared sideways.
    std::vector<float> tear(n, 0.0f);
    for (int i = 0; i < 6; ++i) {
        const int y = int(rng.range(0, float(n)));
        const int thickness = 1 + int(rng.range(0, 3));
        for (int k = 0; k < thickness; ++k) tear[size_t((y + k) % n)] = rng.range(0.25f, 0.5f);
    }
    Picture pic(n, n);
    double total = 0;
    for (int y = 0; y < n; ++y) {
        float smear = rng.uniform();
        for (int x = 0; x < n; ++x) {
            // Sum of uniforms: grainy but not flat; torn lines keep their value longer.
            const float grain = 0.5f * (rng.uniform() + rng.uniform());
            const float hold = tear[size_t(y)] > 0 ? 0.8f : 0.15f;
            smear = hold * smear + (1 - hold) * grain;
            const float v = std::max(0.0f, rowGain[size_t(y)] * (0.55f * smear + 0.15f * grain * grain) + tear[size_t(y)] * 0.6f);
            pic.at(x, y) = Colour{v, v, v};
            total += v;
        }
    }
    // Held at a mean of 0.3 so the scene behind the static stays readable.
    const float gain = 0.3f / float(total / (n * n));
    for (Colour& c : pic.p) c = c * gain;
    return pic;
}

// ---------------------------------------------------------------------------------------
// velorin.jpg: the end card. It fades in by modulation, so it is light on dark.

void paintText(Picture& pic, const Mask& mask, Colour top, Colour bottom, int y0, int y1) {
    for (int y = 0; y < pic.h; ++y)
        for (int x = 0; x < pic.w; ++x) {
            const float a = mask.get(x, y);
            if (a <= 0) continue;
            const Colour c = mix(top, bottom, smoothstep(float(y0), float(y1), float(y)));
            pic.at(x, y) = mix(pic.at(x, y), c, a);
        }
}

void addGlow(Picture& pic, const Mask& mask, Colour colour, float sigma, float strength) {
    const Mask g = blur(mask, sigma);
    for (int y = 0; y < pic.h; ++y)
        for (int x = 0; x < pic.w; ++x) pic.at(x, y) = pic.at(x, y) + colour * (strength * g.get(x, y));
}

Picture makeEndCard(Font& bold, Font& regular, Font& italic) {
    const int n = 512;
    Picture pic(n, n);
    // Deep indigo sky falling to near black, with a gentle light behind the title.
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float t = y / float(n - 1);
            Colour c = mix(rgb(34, 24, 70), rgb(8, 6, 18), smoothstep(0.0f, 1.0f, t));
            const float dx = (x - 256) / 256.0f, dy = (y - 220) / 200.0f;
            c = c + rgb(60, 40, 90) * (0.55f * std::exp(-(dx * dx + dy * dy) * 2.2f));
            const float vignette = 1 - 0.45f * smoothstep(0.5f, 1.45f, std::hypot((x - 256) / 256.0f, (y - 256) / 256.0f));
            pic.at(x, y) = c * vignette;
        }

    // A scatter of faint stars, away from the border.
    Rng rng(0x76656C6F);
    for (int i = 0; i < 140; ++i) {
        const float sx = rng.range(40, 472), sy = rng.range(40, 472), b = rng.range(0.15f, 0.6f);
        for (int y = int(sy) - 3; y <= int(sy) + 3; ++y)
            for (int x = int(sx) - 3; x <= int(sx) + 3; ++x) {
                const float d2 = (x - sx) * (x - sx) + (y - sy) * (y - sy);
                pic.at(x, y) = pic.at(x, y) + rgb(200, 210, 255) * (b * std::exp(-d2 * 1.5f));
            }
    }

    // Double frame in muted gold with small corner squares.
    const Colour gold = rgb(206, 172, 104);
    Mask frame(n, n);
    auto rect = [&frame](int x0, int y0, int x1, int y1, int thickness) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if (x < x0 + thickness || x > x1 - thickness || y < y0 + thickness || y > y1 - thickness)
                    frame.at(x, y) = 1;
    };
    rect(22, 22, 489, 489, 3);
    rect(32, 32, 479, 479, 1);
    for (int cx : {27, 484})
        for (int cy : {27, 484})
            for (int y = cy - 8; y <= cy + 8; ++y)
                for (int x = cx - 8; x <= cx + 8; ++x)
                    if (std::abs(x - cx) + std::abs(y - cy) <= 8) frame.at(x, y) = 1;
    addGlow(pic, frame, gold, 3.0f, 0.35f);
    paintText(pic, frame, gold, gold * 0.8f, 0, n);

    // Title, rule, credits.
    Mask title(n, n);
    const float titleSize = 60;
    const char* line1 = "the velorin";
    const char* line2 = "demo";
    bold.draw(title, line1, (n - bold.measure(line1, titleSize)) / 2, 198, titleSize);
    bold.draw(title, line2, (n - bold.measure(line2, titleSize)) / 2, 262, titleSize);
    addGlow(pic, title, rgb(150, 120, 255), 6.0f, 0.7f);
    paintText(pic, title, rgb(255, 255, 255), rgb(205, 200, 255), 150, 262);

    Mask rule(n, n);
    for (int x = 136; x <= 376; ++x) {
        const float fade = 1 - smoothstep(60, 120, std::fabs(x - 256.0f));
        rule.at(x, 298) = fade;
        rule.at(x, 299) = fade * 0.5f;
    }
    for (int y = 292; y <= 305; ++y)
        for (int x = 249; x <= 263; ++x)
            if (std::abs(x - 256) + std::abs(y - 298) <= 6) rule.at(x, y) = 1;
    paintText(pic, rule, gold, gold, 0, n);

    Mask credits(n, n);
    const char* by = "by brask^zarv";
    const char* party = "for solvenda '05";
    regular.draw(credits, by, (n - regular.measure(by, 30)) / 2, 350, 30);
    Mask partyMask(n, n);
    italic.draw(partyMask, party, (n - italic.measure(party, 26)) / 2, 396, 26);
    addGlow(pic, credits, rgb(120, 140, 255), 3.0f, 0.4f);
    paintText(pic, credits, rgb(230, 232, 245), rgb(200, 205, 230), 325, 350);
    paintText(pic, partyMask, rgb(236, 204, 130), rgb(206, 170, 100), 375, 396);
    return pic;
}

// ---------------------------------------------------------------------------------------
// fuente.jpg: the glyph sheet. A glyph is drawn as a 16-unit quad that advances only 10,
// so its ink stays in the left part of the cell (centred near x = 11 of 32) and clear of
// every cell edge, where filtering would pull in the neighbours.

Picture makeGlyphSheet(Font& regular, Font& bold) {
    const int cell = 32, n = 512;
    Picture pic(n, n);
    Mask plain(n, n), fancy(n, n);
    const float centreX = 11.5f;
    const int baseline = 24;  // from the cell top; leaves room for descenders and the halo
    for (int set = 0; set < 2; ++set) {
        Font& font = set == 0 ? regular : bold;
        const float size = set == 0 ? 26.0f : 27.0f;
        // Glyphs advance 20 pixels of the sheet each, wider than a face of this size
        // would space them, so they are widened a little to fill the pitch.
        const float widen = 1.15f, maxInk = 18.0f;
        Mask& target = set == 0 ? plain : fancy;
        for (int code = 33; code < 127; ++code) {
            const int g = set * 128 + code - 32;
            const int x0 = (g % 16) * cell, y0 = (g / 16) * cell;
            Font::Glyph glyph = font.render(static_cast<unsigned long>(code), size);
            const float natural = float(std::max(1, glyph.width));
            const float scaleX = std::min(widen, maxInk / natural);
            glyph = font.render(static_cast<unsigned long>(code), size, scaleX);
            const int left = x0 + int(std::lround(centreX - glyph.width / 2.0f));
            Font::stamp(target, glyph, std::max(x0 + 2, left), y0 + baseline - glyph.top);
        }
    }
    // Keep every cell's outer two pixels empty, whatever a glyph did.
    for (Mask* m : {&plain, &fancy})
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const int cx = x % cell, cy = y % cell;
                if (cx < 2 || cy < 2 || cx >= cell - 2 || cy >= cell - 2) m->at(x, y) = 0;
            }

    paintText(pic, plain, rgb(214, 214, 214), rgb(196, 196, 196), 0, n);

    // The caption set: hot gradient letters in an ember halo, the halo clipped to the cell.
    Mask halo = blur(fancy, 1.5f);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const int cx = x % cell, cy = y % cell;
            if (cx < 2 || cy < 2 || cx >= cell - 2 || cy >= cell - 2) continue;
            const float a = fancy.get(x, y);
            const float t = smoothstep(9.0f, 28.0f, float(cy));  // x-height to descender
            Colour hot = t < 0.5f ? mix(rgb(255, 250, 190), rgb(255, 186, 40), t * 2)
                                  : mix(rgb(255, 186, 40), rgb(240, 70, 30), (t - 0.5f) * 2);
            const float h = std::min(1.0f, halo.get(x, y) * 2.0f) * (1 - a);
            pic.at(x, y) = pic.at(x, y) + hot * a + rgb(210, 46, 12) * (0.9f * h);
        }
    return pic;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : "data/imagenes";
    if (!FcInit()) {
        std::fprintf(stderr, "fontconfig is not usable\n");
        return 1;
    }
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        std::fprintf(stderr, "FreeType is not usable\n");
        return 1;
    }
    bool ok = true;
    {
        Font bold(library, "Arial", true, false);
        Font regular(library, "Arial", false, false);
        Font italic(library, "Arial", false, true);
        if (!bold.ok() || !regular.ok() || !italic.ok()) {
            std::fprintf(stderr, "no face found for Arial\n");
            return 1;
        }
        Rng dither(0x64697468);
        Picture kiwi = makeKiwi();
        ok &= writeJpeg(folder + "/kiwi.jpg", kiwi, &dither);
        Picture particle = makeParticle();
        ok &= writeJpeg(folder + "/particula.jpg", particle, nullptr);
        Picture logo = makeLogo(bold);
        ok &= writeJpeg(folder + "/vel.jpg", logo, nullptr);
        Picture static0 = makeStatic(0x73746174);
        ok &= writeJpeg(folder + "/estatica.jpg", static0, nullptr);
        Picture static1 = makeStatic(0x5354415431);
        ok &= writeJpeg(folder + "/estatica1.jpg", static1, nullptr);
        Picture card = makeEndCard(bold, regular, italic);
        ok &= writeJpeg(folder + "/velorin.jpg", card, &dither);
        Picture sheet = makeGlyphSheet(regular, bold);
        ok &= writeJpeg(folder + "/fuente.jpg", sheet, nullptr);
    }
    FT_Done_FreeType(library);
    return ok ? 0 : 1;
}

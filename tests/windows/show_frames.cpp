// The show's frames at given moments, drawn by the Windows build itself, for the tests
// under Wine that hold them against velorin-capture's:
//
//   show_frames <seed> <frames per second> <width>x<height> <folder> <second>...
//
// Run in a data folder (the scene loads its pictures). The show opens its display as
// velorin.exe does (the window, WGL, its own message handling) and runs as the capture
// runs it: on the virtual clock from 0, with silent music and the particles drawn from
// the given seed, frame i at i / (frames per second) seconds. The first frame at or after
// each second given is read back from the buffer it was drawn into, before it is shown,
// into <folder>/second-<second>.ppm (binary PPM, top row first). Frames nobody reads are
// drawn as the capture draws those before its start (renderUnseenFrame).
//
// Exit status 0 when every frame was written; 1 when the show could not start or
// ended first (a box it showed is printed), 2 for arguments it cannot use.
#include "app/display_window.h"
#include "app/settings.h"
#include "app/show.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/display.h"
#include "platform/process.h"
#include "script/scene.h"

#include "platform/gl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace dlg = platform::dialogs;

namespace {

int endingStatus = -1;
void recordEnding(int status) {
    if (endingStatus < 0) endingStatus = status;
}

dlg::Answer printBox(const char* text, const char* caption, dlg::Icon, dlg::Buttons buttons) {
    std::fprintf(stderr, "show_frames: the show says: %s: %s\n", caption, text);
    return buttons == dlg::Buttons::YesNo ? dlg::Answer::No : dlg::Answer::Ok;
}

struct Moment {
    std::string name;  // as given, for the file's name
    uint64_t frame = 0;
};

bool writePpm(const std::string& path, int width, int height, const std::vector<uint8_t>& bottomUp) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    std::fprintf(file, "P6\n%d %d\n255\n", width, height);
    const size_t row = size_t(width) * 3;
    bool written = true;
    for (int y = height - 1; y >= 0 && written; --y)
        written = std::fwrite(bottomUp.data() + size_t(y) * row, 1, row, file) == row;
    return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    int width = 0, height = 0;
    char* end = nullptr;
    const unsigned long seed = argc > 1 ? std::strtoul(argv[1], &end, 10) : 0;
    const bool seedRead = argc > 1 && end != argv[1] && *end == 0;
    const long rate = argc > 2 ? std::strtol(argv[2], &end, 10) : 0;
    const bool rateRead = argc > 2 && *end == 0 && rate > 0 && rate <= 1000;
    if (argc < 6 || !seedRead || !rateRead || std::sscanf(argv[3], "%dx%d", &width, &height) != 2 || width <= 0 ||
        height <= 0) {
        std::fprintf(stderr, "usage: show_frames <seed> <frames per second> <width>x<height> <folder> <second>...\n");
        return 2;
    }
    const std::string folder = argv[4];
    std::vector<Moment> moments;
    for (int i = 5; i < argc; ++i) {
        const double seconds = std::strtod(argv[i], &end);
        if (*end != 0 || !(seconds >= 0) || seconds > 600) {
            std::fprintf(stderr, "show_frames: %s is not a second of the show\n", argv[i]);
            return 2;
        }
        // The first frame at or after that moment, as the capture's --start picks it.
        const uint64_t ns = uint64_t(std::llround(seconds * 1e9));
        moments.push_back({argv[i], (ns * uint64_t(rate) + 999999999ull) / 1000000000ull});
    }
    std::sort(moments.begin(), moments.end(), [](const Moment& a, const Moment& b) { return a.frame < b.frame; });

    dlg::setResponder(printBox);
    platform::setProcessEnding(recordEnding);
    startShow(recordingOptions(true, unsigned(seed)));
    settings.windowWidth = settings.viewWidth = width;
    settings.windowHeight = settings.viewHeight = height;
    settings.colourBits = 32;
    if (!openDisplay(creationTitle, width, height, 32, false) || endingStatus >= 0) {
        std::fprintf(stderr, "show_frames: the show could not start\n");
        return 1;
    }
    platform::display::setSwapInterval(0);  // nothing here waits for the screen

    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    size_t next = 0;
    for (uint64_t frame = 0; next < moments.size(); ++frame) {
        platform::setVirtualTime(frame * 1000000000ull / uint64_t(rate));
        platform::Message message;
        while (platform::display::peekMessage(message)) {
            if (message.type == platform::MessageType::Quit) {
                std::fprintf(stderr, "show_frames: the window was closed\n");
                return 1;
            }
            platform::display::dispatchMessage(message, windowProcedure);
        }
        const bool read = moments[next].frame == frame;
        if (read) renderFrame();
        else renderUnseenFrame();
        if (endingStatus >= 0) {
            std::fprintf(stderr, "show_frames: the show ended (status %d) at frame %llu, before second %s\n",
                         endingStatus, (unsigned long long)frame, moments[next].name.c_str());
            return 1;
        }
        if (read) {
            glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
            for (; next < moments.size() && moments[next].frame == frame; ++next) {
                const std::string path = folder + "/second-" + moments[next].name + ".ppm";
                if (!writePpm(path, width, height, pixels)) {
                    std::fprintf(stderr, "show_frames: cannot write %s\n", path.c_str());
                    return 1;
                }
                std::printf("%s\n", path.c_str());
            }
        }
        platform::display::present();
    }
    if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
        std::fprintf(stderr, "show_frames: GL error 0x%04x\n", unsigned(error));
        return 1;
    }
    closeDisplay();
    stopShow();
    return 0;
}

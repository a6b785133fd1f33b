#include "capture/frame_times.h"

#include <cerrno>
#include <cstring>

namespace capture {

FrameTimes::~FrameTimes() {
    if (file) std::fclose(file);
}

bool FrameTimes::open(const std::string& where, const std::string& about, std::string& error) {
    path = where;
    file = std::fopen(path.c_str(), "w");
    if (!file) {
        error = "cannot write the frame times to " + path + ": " + std::strerror(errno);
        return false;
    }
    std::fprintf(file, "# velorin-capture frame times: %s\n# frame seconds render_ms read_ms written\n",
                 about.c_str());
    return true;
}

void FrameTimes::add(uint64_t frame, double seconds, double renderMs, double readMs, bool written) {
    if (file)
        std::fprintf(file, "%llu %.6f %.3f %.3f %d\n", (unsigned long long)frame, seconds, renderMs, readMs,
                     written ? 1 : 0);
}

bool FrameTimes::close(std::string& error) {
    if (!file) return true;
    const bool failed = std::ferror(file) != 0;
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    if (failed || !closed) {
        error = "cannot write the frame times to " + path + ": " + std::strerror(errno ? errno : EIO);
        return false;
    }
    return true;
}

}  // namespace capture

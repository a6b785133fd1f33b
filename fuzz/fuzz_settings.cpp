// Fuzz target: config.ini holding any bytes at all, read by the two readers of start-up.
//
// The readers take a path, as the show's do, so each input is written to config.ini in a
// folder of this process's own (under TMPDIR, else /dev/shm or /tmp), removed at exit. Besides the
// sanitizers' checks, it checks what the readers promise whatever the file holds:
//   - a label keeps at most capacity - 1 characters and is zero-terminated;
//   - the label capacity changes no value: the rest of a longer word is skipped, so
//     every reader stands at the same place after the same reads. Read with the
//     capacities swapped, the six values are the same, and the view size always equals
//     the window size;
//   - the values are those of a second reading of the same bytes in memory, by the
//     reading rules alone (no file, no pushback), so that the readers' own handling of
//     the file (reading ahead, giving characters back, the end of the file) is checked
//     against the rules; all 0 for a file larger than largestSettingsFile.
#include "app/settings.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Plain arrays: the folder is removed by an exit handler, after static objects are gone.
char folder[PATH_MAX];
char inputPath[PATH_MAX + 16];

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_settings: %s\n", what);
    std::abort();
}

void removeFolder() {
    ::unlink(inputPath);
    ::rmdir(folder);
}

const char* makeInputPath() {
    if (inputPath[0]) return inputPath;
    // Memory-backed /dev/shm where there is one: the input is written at every run.
    const char* base = std::getenv("TMPDIR");
    if (!base || !*base) base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::snprintf(folder, sizeof folder, "%s/velorin-fuzz-settings-XXXXXX", base);
    if (!::mkdtemp(folder)) fail(std::strerror(errno));
    std::snprintf(inputPath, sizeof inputPath, "%s/config.ini", folder);
    std::atexit(removeFolder);
    return inputPath;
}

void writeInput(const char* path, const uint8_t* data, size_t size) {
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) fail(std::strerror(errno));
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) fail(std::strerror(errno));
        data += written;
        size -= size_t(written);
    }
    ::close(fd);
}

void checkLabel(const SettingsReader& reader, size_t capacity) {
    if (std::memchr(reader.label(), 0, capacity) == nullptr) fail("label not terminated within its capacity");
}

// Start-up's two readings, window settings first, on readers of the given capacities.
Settings readBoth(const char* path, int windowCapacity, int viewCapacity) {
    settings = {};
    SettingsReader view(path, viewCapacity);
    SettingsReader window(path, windowCapacity);
    readWindowSettings(window);
    readViewSettings(view);
    checkLabel(window, size_t(windowCapacity));
    checkLabel(view, size_t(viewCapacity));
    return settings;
}

// The reading rules over the bytes themselves. The choices the readers make where the
// rules leave room are followed here too: "0x" without a hex digit after it is the
// number 0 with the x left for the next read, and the x of a hex prefix is only taken
// when a digit fits after it within the 15 characters.
class MemoryReading {
public:
    MemoryReading(const uint8_t* bytes, size_t count) : data(bytes), size(count) {}

    void label() {
        if (!skipWhiteSpace()) return;
        while (at < size && !isWhiteSpace(data[at])) ++at;
        if (at == size) failed = true;
    }

    void value(int32_t& target) {
        if (!skipWhiteSpace()) return;
        size_t i = at;
        int count = 0;
        bool negative = false;
        if (data[i] == '+' || data[i] == '-') {
            negative = data[i] == '-';
            ++i;
            ++count;
        }
        int base = 10;
        bool digits = false;
        if (i < size && data[i] == '0') {
            ++i;
            ++count;
            digits = true;
            base = 8;
            if (i < size && (data[i] == 'x' || data[i] == 'X')) {
                if (i + 1 < size && digit(data[i + 1], 16) >= 0 && count + 1 < maxCharacters) {
                    ++i;
                    ++count;
                    base = 16;
                } else {
                    at = i;
                    target = 0;
                    return;
                }
            }
        }
        uint64_t magnitude = 0;
        while (i < size && count < maxCharacters && digit(data[i], base) >= 0) {
            magnitude = magnitude * uint64_t(base) + uint64_t(digit(data[i], base));
            digits = true;
            ++i;
            ++count;
        }
        if (!digits) {
            target = 0;
            failed = true;
            return;
        }
        at = i;
        const int64_t signedValue = negative ? -int64_t(magnitude) : int64_t(magnitude);
        target = signedValue > INT32_MAX ? INT32_MAX : signedValue < INT32_MIN ? INT32_MIN : int32_t(signedValue);
        if (at == size) failed = true;
    }

private:
    static constexpr int maxCharacters = 15;

    static bool isWhiteSpace(uint8_t c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }
    static int digit(uint8_t c, int base) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
        return d < base ? d : -1;
    }
    bool skipWhiteSpace() {
        if (failed) return false;
        while (at < size && isWhiteSpace(data[at])) ++at;
        if (at == size) failed = true;
        return !failed;
    }

    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool failed = false;
};

Settings readInMemory(const uint8_t* data, size_t size) {
    Settings expected;
    MemoryReading window(data, size);
    int32_t* windowValues[] = {&expected.windowHeight, &expected.windowWidth, &expected.colourBits,
                               &expected.fullscreenSetting};
    for (int32_t* target : windowValues) {
        window.label();
        window.value(*target);
    }
    MemoryReading view(data, size);
    int32_t* viewValues[] = {&expected.viewHeight, &expected.viewWidth};
    for (int32_t* target : viewValues) {
        view.label();
        view.value(*target);
    }
    return expected;
}

bool same(const Settings& a, const Settings& b) {
    return a.windowHeight == b.windowHeight && a.windowWidth == b.windowWidth && a.colourBits == b.colourBits &&
           a.fullscreenSetting == b.fullscreenSetting && a.viewHeight == b.viewHeight && a.viewWidth == b.viewWidth;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = makeInputPath();
    writeInput(path, data, size);

    const Settings asShown = readBoth(path, 12, 16);
    const Settings swapped = readBoth(path, 16, 12);
    if (!same(asShown, swapped)) fail("the label capacity changed a value");
    if (asShown.viewHeight != asShown.windowHeight || asShown.viewWidth != asShown.windowWidth)
        fail("the view size differs from the window size");
    // A file larger than any settings file is refused unread: every value stays 0.
    const Settings expected = size > largestSettingsFile ? Settings{} : readInMemory(data, size);
    if (!same(asShown, expected)) fail("the values differ from the reading rules");
    return 0;
}

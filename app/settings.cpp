#include "app/settings.h"

#include "platform/files.h"

#include <cstring>
#include <filesystem>
#include <system_error>

Settings settings;

namespace {

constexpr int maxValueCharacters = 15;

bool isWhiteSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

int digitValue(int c, int base) {
    int d = c >= '0' && c <= '9' ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : 99;
    return d < base ? d : -1;
}

}  // namespace

SettingsReader::SettingsReader(const char* path, int capacity)
    : labelCapacity(capacity < 1 ? 1 : capacity > int(sizeof labelBuffer) ? int(sizeof labelBuffer) : capacity) {
    // Opening for reading creates a missing file, empty; nothing is ever written to it.
    // Anything but a regular file is refused unread: the reader then starts failed.
    file = platform::openCreatingEmpty(path, refusalText);
    if (!file) {
        failed = true;
        return;
    }
    // Its size from the system, not from reading it: a huge file is refused unread. The
    // path is UTF-8 on every system.
    std::error_code ec;
    const std::u8string name(reinterpret_cast<const char8_t*>(path));
    const uintmax_t size = std::filesystem::file_size(std::filesystem::path(name), ec);
    if (!ec && size > largestSettingsFile) {
        refusalText = std::to_string(size) + " bytes, more than any settings file holds (" +
                      std::to_string(largestSettingsFile / 1024 / 1024) + " MiB at most)";
        close();
        failed = true;
    }
}

SettingsReader::~SettingsReader() { close(); }

void SettingsReader::close() {
    if (file) std::fclose(file);
    file = nullptr;
}

int SettingsReader::nextChar() {
    if (pushedBack > 0) return pushback[--pushedBack];
    return file ? std::getc(file) : EOF;
}

// Our own pushback: a value may have to give back up to three characters ("+0x").
void SettingsReader::unread(int c) {
    if (c != EOF && pushedBack < int(sizeof pushback / sizeof pushback[0])) pushback[pushedBack++] = c;
}

bool SettingsReader::skipWhiteSpace() {
    if (failed) return false;
    int c;
    do c = nextChar();
    while (c != EOF && isWhiteSpace(c));
    if (c == EOF) {
        failed = true;
        return false;
    }
    unread(c);
    return true;
}

bool SettingsReader::readLabel() {
    if (!skipWhiteSpace()) return false;
    int kept = 0;
    int c;
    // A word longer than the buffer keeps what fits; the rest of it is skipped.
    while ((c = nextChar()) != EOF && !isWhiteSpace(c)) {
        if (kept < labelCapacity - 1) labelBuffer[kept++] = char(c);
    }
    labelBuffer[kept] = '\0';
    if (c == EOF) failed = true;
    else unread(c);
    return true;
}

bool SettingsReader::readValue(int32_t& target) {
    if (!skipWhiteSpace()) return false;

    // Up to 15 characters: sign, base prefix, digits. Characters that turn out not to
    // continue the number go back to the file, so a pushback of our own holds them.
    char taken[maxValueCharacters + 1];
    int count = 0;
    auto take = [&](int c) { taken[count++] = char(c); };
    int c = nextChar();
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        take(c);
        c = nextChar();
    }
    int base = 10;
    uint64_t magnitude = 0;
    bool digits = false;
    bool atEnd = false;
    if (c == '0' && count < maxValueCharacters) {
        take(c);
        digits = true;
        base = 8;
        c = nextChar();
        if ((c == 'x' || c == 'X') && count < maxValueCharacters) {
            int after = nextChar();
            if (after != EOF && digitValue(after, 16) >= 0 && count + 1 < maxValueCharacters) {
                take(c);
                base = 16;
                c = after;
            } else {
                // "0x" without a hex digit is the number 0 followed by the word "x...".
                unread(after);
                unread(c);
                target = 0;
                return true;
            }
        }
    }
    while (c != EOF && count < maxValueCharacters && digitValue(c, base) >= 0) {
        take(c);
        digits = true;
        magnitude = magnitude * uint64_t(base) + uint64_t(digitValue(c, base));
        c = nextChar();
    }
    if (c == EOF) atEnd = true;
    else unread(c);

    if (!digits) {
        // Give back the sign that was taken; the reader has failed.
        for (int i = count - 1; i >= 0; --i) unread(taken[i]);
        target = 0;
        failed = true;
        return false;
    }
    int64_t value = negative ? -int64_t(magnitude) : int64_t(magnitude);
    if (value > INT32_MAX) value = INT32_MAX;
    if (value < INT32_MIN) value = INT32_MIN;
    target = int32_t(value);
    if (atEnd) failed = true;
    return true;
}

void readWindowSettings(SettingsReader& reader) {
    reader.readLabel();
    reader.readValue(settings.windowHeight);
    reader.readLabel();
    reader.readValue(settings.windowWidth);
    reader.readLabel();
    reader.readValue(settings.colourBits);
    reader.readLabel();
    reader.readValue(settings.fullscreenSetting);
}

void readViewSettings(SettingsReader& reader) {
    reader.readLabel();
    reader.readValue(settings.viewHeight);
    reader.readLabel();
    reader.readValue(settings.viewWidth);
}

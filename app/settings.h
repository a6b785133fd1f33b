// app/settings.h: the display settings from config.ini, and the readers that read them.
//
// config.ini holds four label-and-value pairs: window height, window width, colour
// depth, full screen (1 for full screen, anything else for a window). Labels are any
// word; values are integers in C notation (sign, 0x hex, leading-0 octal), clamped to
// the 32-bit range. The file is read twice, by two independent readers: once for the
// window size the display is opened with, once for the view size the drawing uses.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

// The six values of the two readings. Each is 0 until a reading stores into it; nothing
// else writes them. The window size opens the display; the view size is what the scene
// draws in (equal to the window size whenever both readings succeed).
struct Settings {
    int32_t windowHeight = 0;      // value 1, first reading
    int32_t windowWidth = 0;       // value 2, first reading
    int32_t colourBits = 0;        // value 3, first reading
    int32_t fullscreenSetting = 0; // value 4, first reading: 1 starts in full screen
    int32_t viewHeight = 0;        // value 1, second reading
    int32_t viewWidth = 0;         // value 2, second reading
};

extern Settings settings;

inline constexpr const char* settingsFile = "config.ini";

// The largest settings file read. Four labelled numbers take a few dozen bytes; a larger
// file (a 2 GB one of zeros took 48 s of processor time to read through one label) is
// refused unread, as one that cannot be opened is.
inline constexpr uint64_t largestSettingsFile = uint64_t(1) << 20;

// A reader of config.ini with its own open file and read position. It is good or
// failed; once failed it stays failed and every read stores nothing.
class SettingsReader {
public:
    // labelCapacity counts the terminating zero: a label keeps at most labelCapacity - 1
    // characters and the rest of a longer word is skipped.
    SettingsReader(const char* path, int labelCapacity);
    ~SettingsReader();
    SettingsReader(const SettingsReader&) = delete;
    SettingsReader& operator=(const SettingsReader&) = delete;

    bool readLabel();                 // one word; its text is kept but never looked at
    bool readValue(int32_t& target);  // a value without digits sets target to 0 and fails the reader
    bool good() const { return !failed; }
    const char* label() const { return labelBuffer; }
    // Why the file could not be opened ("" when it was): the system's reason, what kind
    // of file it is when it is not a regular one, or that it is larger than
    // largestSettingsFile.
    const std::string& refusal() const { return refusalText; }
    void close();

private:
    int nextChar();
    void unread(int c);
    bool skipWhiteSpace();

    std::FILE* file = nullptr;
    bool failed = false;
    std::string refusalText;
    int labelCapacity;
    char labelBuffer[16] = {};
    int pushback[4] = {};
    int pushedBack = 0;
};

// The two readings of start-up, on the given readers.
void readWindowSettings(SettingsReader& reader);  // settings.windowHeight, windowWidth, colourBits, fullscreenSetting
void readViewSettings(SettingsReader& reader);    // settings.viewHeight, viewWidth

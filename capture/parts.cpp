/*
 * Turns the settings and frame range of a rendered part into one line of text, reads that line
 * back, and decides whether a set of parts makes a whole capture. describePart gathers the
 * settings as ordered pairs, descriptionText writes them as key=value words, and readDescription
 * rebuilds the same structure, refusing damaged text. orderParts compares the settings of the
 * parts and then chains their frames, relying on limits that readDescription has checked.
 * optionsOf recovers options from the stored settings, and dataChecksum fingerprints the input
 * files found under the current folder.
 */
#include "capture/parts.h"

#include "app/version.h"
#include "audio/music_player.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace capture {
namespace {

constexpr const char* heading = "velorin-capture-part";

std::string sizeText(Size s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

// Nanoseconds as seconds, with no more decimals than they need: "2.5", "12".
std::string secondsText(uint64_t ns) {
    std::string text = std::to_string(ns / nanosecondsPerSecond);
    uint64_t fraction = ns % nanosecondsPerSecond;
    if (fraction == 0) return text;
    char digits[16];
    // The padding to nine digits keeps leading zeros: 1050000000 ns leaves 50000000, printed as
    // "050000000" and cut to "05", giving "1.05" and not "1.5".
    std::snprintf(digits, sizeof digits, "%09" PRIu64, fraction);
    std::string decimals = digits;
    decimals.erase(decimals.find_last_not_of('0') + 1);
    return text + "." + decimals;
}

bool readNumber(const std::string& text, uint64_t& value) {
    // Nineteen digits at most, since 9999999999999999999 still fits 64 bits, so stoull cannot
    // throw. Signs and spaces, which stoull would take, are refused.
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::stoull(text);
    return true;
}

bool readPair(const std::string& text, char between, uint64_t& a, uint64_t& b) {
    const size_t at = text.find(between);
    return at != std::string::npos && readNumber(text.substr(0, at), a) && readNumber(text.substr(at + 1), b);
}

// How a setting is named to the user, for the message about parts that disagree.
std::string settingShown(const std::string& key, const std::string& value) {
    if (key == "version") return "by velorin-capture " + value;
    if (key == "data") return "from the data with checksum " + value;
    if (key == "segments") return "as one of " + value + " segments";
    return "with --" + key + " " + value;
}

struct Hash {
    uint64_t value = 0xcbf29ce484222325ull;  // FNV-1a
    void add(const char* bytes, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            // The cast matters where char is signed: a byte above 127 would otherwise extend into
            // the upper 56 bits.
            value ^= uint8_t(bytes[i]);
            value *= 0x100000001b3ull;
        }
    }
    bool addFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        const std::string name = path.filename().string();
        // The closing zero byte is hashed too and marks where the name ends, so name "ab" with
        // content "c" feeds in other bytes than "a" with "bc".
        add(name.c_str(), name.size() + 1);
        char buffer[1 << 16];
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0) add(buffer, size_t(in.gcount()));
        return !in.bad();
    }
};

}  // namespace

PartDescription describePart(const Options& o, const std::string& data, Segment segment, const FrameSpan& frames) {
    PartDescription part;
    part.settings = {{"version", programVersion},
                     {"data", data},
                     {"format", formatRow(o.format).name},
                     {"size", sizeText(o.video)},
                     {"picture", sizeText(o.picture)},
                     {"fps", std::to_string(o.rate.num) + "/" + std::to_string(o.rate.den)},
                     {"seed", std::to_string(o.seed)},
                     {"start", secondsText(o.startNs)},
                     {"duration", o.durationNs ? secondsText(o.durationNs) : "show"}};
    // Other formats carry neither key, so parts of theirs cannot disagree over crf or preset.
    if (formatRow(o.format).encoderQuality) {
        part.settings.emplace_back("crf", std::to_string(o.crf));
        part.settings.emplace_back("preset", o.preset);
    }
    part.settings.emplace_back("segments", std::to_string(segment.count));
    part.segment = segment;
    part.frames = frames;
    return part;
}

std::string descriptionText(const PartDescription& part) {
    // Words are split at spaces on reading, so no value may hold one. Segment 2 of 4 with frames
    // 300 to 600 ends in "segment=2/4 frames=300-600 end=frame", where 600 is the first frame
    // after the part.
    std::string text = heading;
    for (const auto& [key, value] : part.settings) text += " " + key + "=" + value;
    text += " segment=" + std::to_string(part.segment.index) + "/" + std::to_string(part.segment.count);
    text += " frames=" + std::to_string(part.frames.first) + "-" + std::to_string(part.frames.end);
    text += std::string(" end=") + (part.frames.toShowEnd ? "show" : "frame");
    return text;
}

bool readDescription(const std::string& text, PartDescription& part, std::string& error) {
    std::istringstream words(text);
    std::string word;
    if (!(words >> word) || word != heading) {
        error = "it holds no description of a velorin-capture part";
        return false;
    }
    part = PartDescription{};
    bool segment = false, frames = false, end = false;
    while (words >> word) {
        const size_t eq = word.find('=');
        if (eq == std::string::npos || eq == 0) {
            error = "its description is damaged ('" + word + "')";
            return false;
        }
        const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
        uint64_t a = 0, b = 0;
        if (key == "segment") {
            // The index runs from 1 to the count, and the count is at most mostSegments: on
            // success the casts below lose nothing, and orderParts can index by segment.
            segment = readPair(value, '/', a, b) && a >= 1 && a <= b && b <= mostSegments;
            part.segment = Segment{uint32_t(a), uint32_t(b)};
            if (!segment) break;
        } else if (key == "frames") {
            frames = readPair(value, '-', a, b) && a <= b;
            part.frames.first = a;
            part.frames.end = b;
            if (!frames) break;
        } else if (key == "end") {
            end = value == "show" || value == "frame";
            part.frames.toShowEnd = value == "show";
        } else {
            part.settings.emplace_back(key, value);
        }
    }
    // A missing word leaves its flag false, so segment, frames and end must all appear. The count
    // in segment=K/N must also match the segments setting.
    if (!segment || !frames || !end || setting(part, "segments") != std::to_string(part.segment.count)) {
        error = "its description is damaged";
        return false;
    }
    return true;
}

std::string setting(const PartDescription& part, const std::string& key) {
    for (const auto& [k, v] : part.settings)
        if (k == key) return v;
    return "";
}

bool optionsOf(const PartDescription& part, Options& o, std::string& error) {
    const FormatRow* row = findFormat(setting(part, "format"));
    uint64_t w = 0, h = 0, pw = 0, ph = 0, num = 0, den = 0, seed = 0;
    // The checks come before the first assignment, so o is unchanged on failure. The bounds on the
    // sizes and the rate make their narrowing casts below exact.
    if (!row || !readPair(setting(part, "size"), 'x', w, h) || !readPair(setting(part, "picture"), 'x', pw, ph) ||
        !readPair(setting(part, "fps"), '/', num, den) || !readNumber(setting(part, "seed"), seed) || num == 0 ||
        den == 0 || num > UINT32_MAX || den > UINT32_MAX || w > uint64_t(largestSide) || h > uint64_t(largestSide) ||
        pw > w || ph > h) {
        error = "its description is damaged";
        return false;
    }
    o.format = row->format;
    o.video = Size{int(w), int(h)};
    o.picture = Size{int(pw), int(ph)};
    o.rate = FrameRate{uint32_t(num), uint32_t(den)};
    o.seedGiven = true;
    o.seed = uint32_t(seed);
    return true;
}

bool orderParts(const std::vector<NamedPart>& parts, std::vector<size_t>& order, std::string& error) {
    if (parts.empty()) {
        error = "there are no parts to join";
        return false;
    }
    // Every setting as most parts have it (the first part's on a tie): a part that
    // differs is the one named.
    for (const auto& [key, unused] : parts.front().part.settings) {
        std::map<std::string, size_t> counts;
        for (const NamedPart& p : parts) ++counts[setting(p.part, key)];
        // The first part's value starts as the usual one and only a strictly higher count replaces
        // it: with crf 20, 23, 23 the count 2 beats 1, and the first part is the one named.
        std::string usual = setting(parts.front().part, key);
        for (const auto& [value, count] : counts)
            if (count > counts[usual]) usual = value;
        for (const NamedPart& p : parts) {
            const std::string value = setting(p.part, key);
            if (value == usual) continue;
            const std::string others = parts.size() == 2 ? "the other part" : "the other parts";
            error = p.name + " does not belong with " + others + ": it was rendered " + settingShown(key, value) +
                    ", " + (parts.size() == 2 ? "the other" : "they") + " " + settingShown(key, usual);
            return false;
        }
    }
    const uint32_t count = parts.front().part.segment.count;
    // Slot 0 stays unused as segments count from 1, and -1 marks a segment not given. The size
    // relies on no index exceeding the count, which readDescription enforces.
    std::vector<long> byIndex(count + 1, -1);
    for (size_t i = 0; i < parts.size(); ++i) {
        const uint32_t k = parts[i].part.segment.index;
        if (byIndex[k] >= 0) {
            error = "segment " + std::to_string(k) + " of " + std::to_string(count) + " is given twice: " +
                    parts[size_t(byIndex[k])].name + " and " + parts[i].name;
            return false;
        }
        byIndex[k] = long(i);
    }
    std::vector<std::string> missing;
    for (uint32_t k = 1; k <= count; ++k)
        if (byIndex[k] < 0) missing.push_back(std::to_string(k));
    if (!missing.empty()) {
        std::string list;
        for (size_t i = 0; i < missing.size(); ++i)
            list += (i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ") + missing[i];
        error = (missing.size() == 1 ? "segment " + list + " of " + std::to_string(count) + " is missing"
                                     : "segments " + list + " of " + std::to_string(count) + " are missing");
        return false;
    }
    order.clear();
    // Holds positions in parts, not segment numbers: if segments 2 and 1 were given in that
    // sequence, order becomes 1, 0.
    for (uint32_t k = 1; k <= count; ++k) order.push_back(size_t(byIndex[k]));
    for (size_t i = 1; i < order.size(); ++i) {
        const NamedPart& before = parts[order[i - 1]];
        const NamedPart& part = parts[order[i]];
        // The end is exclusive, so a part with frames 0-300 must be followed by one that starts at
        // 300. A part that reached the show's end can have no successor, even when the numbers
        // meet.
        if (part.part.frames.first != before.part.frames.end || before.part.frames.toShowEnd) {
            error = part.name + " does not start where " + before.name + " ends (frame " +
                    std::to_string(part.part.frames.first) + ", not " + std::to_string(before.part.frames.end) + ")";
            return false;
        }
    }
    return true;
}

std::string dataChecksum() {
    std::error_code ec;
    std::vector<fs::path> files;
    for (fs::directory_iterator it("imagenes", ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) files.push_back(it->path());
    if (ec) return "";
    // Directory order is unspecified and the hash depends on order, so sorting makes equal data
    // hash alike. The music file is added after the sort and comes last.
    std::sort(files.begin(), files.end());
    files.emplace_back(musicFile);
    Hash hash;
    // One file that cannot be read voids the whole checksum, so a partial hash is not returned.
    for (const fs::path& file : files)
        if (!hash.addFile(file)) return "";
    char text[20];
    std::snprintf(text, sizeof text, "%016" PRIx64, hash.value);
    return text;
}

}  // namespace capture

// capture/parts.h: what a segment's part says about itself, so that parts rendered on
// any machines can be joined, and parts that do not belong together are refused.
//
// A part is the segment's video without sound (an MP4 file, its description in the
// file's comment tag) or its frames (a folder, its description in part.txt). The
// description is one line of words key=value: the program's version, a checksum of the
// show's data (its pictures and music), every option that decides the frames or their
// encoding, the segment K/N, the frames it holds and whether its last is the show's own
// last. Parts join when all but the segment and its frames agree, every K from 1 to N is
// there once, and each part starts where the one before it ends.
#pragma once
#include "capture/options.h"
#include "capture/segments.h"

#include <string>
#include <utility>
#include <vector>

namespace capture {

inline constexpr const char* partDescriptionName = "part.txt";  // in a folder part

struct PartDescription {
    std::vector<std::pair<std::string, std::string>> settings;  // what every part must share
    Segment segment;
    FrameSpan frames;  // toShowEnd: the show ended in its last frame
};

// For a segment rendered with these options from the data in the current folder.
PartDescription describePart(const Options& options, const std::string& dataChecksum, Segment segment,
                             const FrameSpan& frames);
std::string descriptionText(const PartDescription& part);
// False with a message when the text is not a part's description.
bool readDescription(const std::string& text, PartDescription& part, std::string& error);

// The setting's value in a description ("" when it has none).
std::string setting(const PartDescription& part, const std::string& key);
// The options a description records, for the output a join writes.
bool optionsOf(const PartDescription& part, Options& options, std::string& error);

struct NamedPart {
    std::string name;  // as given on the command line
    PartDescription part;
};
// The order of the parts by segment, when they make one whole: false with a message that
// names the part (or segment) that is wrong.
bool orderParts(const std::vector<NamedPart>& parts, std::vector<size_t>& order, std::string& error);

// A checksum of the show's data in the current folder (the files of imagenes/ and
// velorin.mp3): parts of different shows must not join. "" when they cannot be read.
std::string dataChecksum();

}  // namespace capture

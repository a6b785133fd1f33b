// capture/join.h: the parts of a segmented capture joined into one output with its music.
//
// The parts are checked before anything is written: each must describe itself as a part
// (parts.h), all must agree on how they were rendered and on the show's data, every
// segment must be there once, and each must hold exactly the frames it says. An MP4's
// parts are copied one after another into the file (no frame is encoded again) and the
// music under all of them is added as AAC; a frame folder's parts are linked (or copied,
// across file systems) into the folder beside music.wav. The parts themselves stay.
#pragma once
#include "capture/options.h"
#include "capture/output_files.h"
#include "capture/parts.h"
#include "capture/segments.h"

#include <string>
#include <vector>

namespace capture {

struct JoinPlan {
    std::vector<NamedPart> parts;    // in segment order
    std::vector<std::string> paths;  // theirs, absolute, in the same order
    Options options;                 // as the parts were rendered
    FrameSpan frames;                // all of them
};

// Reads the parts at these paths (absolute, or relative to the current folder) and puts
// them in order: false with a message that names what is wrong.
bool planJoin(const std::vector<std::string>& paths, JoinPlan& plan, std::string& error);
// Whether the parts come from the show's data in the current folder, whose music the
// join adds.
bool sameData(const JoinPlan& plan, std::string& error);
// Checks that each part holds its frames, then writes them and the music into `out`,
// prepared for the parts' format; the caller commits it.
bool writeJoin(const JoinPlan& plan, OutputFiles& out, std::string& error);

// velorin-capture --join: the exit status, as for a capture.
int joinCommand(const Options& options);

}  // namespace capture

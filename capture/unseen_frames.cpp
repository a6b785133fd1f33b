#include "capture/unseen_frames.h"

#include "platform/display.h"
#include "platform/gl.h"
#include "script/frame_script.h"
#include "script/scene.h"
#include "timing/frame_timer.h"

#include <cstdint>
#include <type_traits>

namespace capture {
namespace {

UnseenFrames* drawing = nullptr;  // the one whose frame is being drawn

// The rate gate's answer for this frame, its state put back: the frame asks it again.
bool gateOpensNow() {
    const float kept = frameClocks.lastOpenTime;
    const bool opens = rateGate(captureRate);
    frameClocks.lastOpenTime = kept;
    return opens;
}

}  // namespace

UnseenFrames::UnseenFrames() = default;

UnseenFrames::~UnseenFrames() { setContext(true); }

void UnseenFrames::setContext(bool current) {
    if (current == contextCurrent) return;
    platform::display::makeCurrent(current);
    contextCurrent = current;
}

void UnseenFrames::snapshotTaken() {
    if (!contextCurrent) snapshotMissed = true;
    else if (releaseAfterSnapshot) setContext(false);
}

void UnseenFrames::draw(bool lastBeforeStart) {
    drawing = this;
    if (stage == Stage::Whole) {
        renderUnseenFrame();
        if (lastBeforeStart) {
            stage = Stage::Done;
        } else if (script.mainPhase) {
            // What every frame of the main sequence leaves, this one's values included.
            glPushAttrib(GL_ALL_ATTRIB_BITS);
            stage = Stage::Kept;
        }
    } else if (stage == Stage::Kept) {
        if (lastBeforeStart || gateOpensNow()) {
            setContext(true);
            glPopAttrib();
            if (!lastBeforeStart) glPushAttrib(GL_ALL_ATTRIB_BITS);
            releaseAfterSnapshot = !lastBeforeStart;
            renderUnseenFrame();
            releaseAfterSnapshot = false;
            if (lastBeforeStart) stage = Stage::Done;
        } else {
            setContext(false);
            renderUnseenFrame();
        }
    } else {
        renderUnseenFrame();
    }
    drawing = nullptr;
    if (stage == Stage::Done) setContext(true);
}

}  // namespace capture

// The show's captureFeedback, as the linker hands it to every caller in the capture's
// programs (--wrap): the real one, then a word to the unseen frames being drawn. The
// names are the linker's: the symbol of void captureFeedback(int).
static_assert(std::is_same_v<int32_t, int>, "the wrapped symbol is captureFeedback(int)");
extern "C" void __real__Z15captureFeedbacki(int32_t slot);
extern "C" void __wrap__Z15captureFeedbacki(int32_t slot) {
    __real__Z15captureFeedbacki(slot);
    if (capture::drawing) capture::drawing->snapshotTaken();
}

// capture/unseen_frames.h: the frames before --start, drawn only as far as later frames
// need them, for little more than the script's own arithmetic.
//
// What a frame hands on is the script's state, the particles, the clocks, the trail's
// snapshot of the capture square and the GL switches it leaves. The GL part is small: a
// frame of the main sequence sets every switch it leaves and reads only a few of those
// the frame before it left (texturing, for one), and these are the same after every
// frame of the main sequence; the snapshot changes only in the frames whose rate gate
// opens, in the capture pass at the start of the frame. So, frame by frame:
//
//   - up to the first frame of the main sequence, each frame is drawn whole (scissored
//     to the capture square, as renderUnseenFrame does); the GL state that frame leaves
//     is then kept on GL's attribute stack;
//   - a frame whose rate gate stays shut runs with no GL context current: its own state
//     moves, and every GL call is a no-op;
//   - a frame whose gate opens starts from the kept state, with the context current,
//     and lets go of the context once its snapshot is taken;
//   - the last frame before the start is drawn whole from the kept state, so the first
//     frame written starts from what the frame before it left, exactly.
//
// Whether a frame's gate opens is asked of the gate itself before the frame (its state
// is put back), so the answer is the one the frame will get. A snapshot taken all the
// same without a context would leave a wrong trail: failed() then says so, and the
// capture refuses to write frames from it.
//
// The snapshot is seen through the linker (the capture's programs wrap captureFeedback,
// see CMakeLists.txt), so that the show's own code stays as the show runs it.
#pragma once

namespace capture {

class UnseenFrames {
public:
    UnseenFrames();
    ~UnseenFrames();
    UnseenFrames(const UnseenFrames&) = delete;
    UnseenFrames& operator=(const UnseenFrames&) = delete;

    // Draws the frame at the virtual time already set. lastBeforeStart: the next frame is
    // written. With the GL context current; it is current again on return.
    void draw(bool lastBeforeStart);
    bool failed() const { return snapshotMissed; }

    // Called by the wrapped captureFeedback once its snapshot is taken.
    void snapshotTaken();

private:
    void setContext(bool current);

    enum class Stage { Whole, Kept, Done } stage = Stage::Whole;
    bool contextCurrent = true;
    bool releaseAfterSnapshot = false;
    bool snapshotMissed = false;
};

}  // namespace capture

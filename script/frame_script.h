// script/frame_script.h: the show's timeline, frame by frame.
//
// Glossary
//   scene clock  whole seconds since the scene was initialised (timing/frame_timer.h).
//   head         what every frame does first: take the speed factor, close the panels
//                from second 75 (panelsCloseSecond), and latch the phases.
//   main phase   from second 2 (mainSequenceSecond): the feedback trail with the cube
//                (later the coil), the captions (from second 25), the static layers, the
//                corner picture, the scroller, the particles and the panels sliding apart.
//   closing      from second 80 (closingSecond): only the end picture, fading in, and
//                from second 89 (fadeOutSecond) out; when the fade reaches zero the
//                program ends itself with status 0.
//
// All state here lives for the whole process: a scene initialisation (at start-up and
// after every full-screen switch) resets none of it, only the clocks it runs on, so the
// show carries on across a switch.
#pragma once
#include "effects/screen_space.h"

#include <cstdint>
#include <string_view>

// The script's own state: a fresh process starts from FrameScriptState{}.
struct FrameScriptState {
    float frameSpeed = 0;          // this frame's speed factor
    bool mainPhase = false;
    bool closingPhase = false;
    int32_t objectMode = 1;        // 1 the cube, 2 the coil
    int32_t bounceCount = 0;       // reversals of the cube's size so far
    float objectAngle = 0;
    float cubeSize = 0;
    float cubeSizeStep = 0.001f;
    float coilTurns = 0;
    float coilTurnsStep = 0.014f;
    int32_t staticFrame = 0;       // main-sequence frames so far; every third flips the first static layer
    float scrollX = 0;
    float captionBrightness = 0;
    int32_t captionIndex = 0;
    float fadeLevel = 0;
    // The scene clock's reading at the previous frame's phase test; 0 after each scene
    // initialisation. A phase starts in the first frame that has reached its second,
    // even when no frame was drawn during that second itself.
    uint32_t previousPhaseSeconds = 0;
};

extern FrameScriptState script;

// The timeline, in whole seconds of the scene clock.
inline constexpr uint32_t mainSequenceSecond = 2;    // the main phase is latched in a frame of this second
inline constexpr uint32_t timedCaptionsSecond = 25;  // the timed captions start
inline constexpr uint32_t panelsCloseSecond = 75;    // the panels slide back together
inline constexpr uint32_t closingSecond = 80;        // the closing is latched in a frame of this second
inline constexpr uint32_t fadeOutSecond = 89;        // the end picture fades out; the show ends when it is gone

inline constexpr int32_t captureRate = 30;
// Seconds of the show by which the closing fade has run out and the show has ended
// itself, at any frame rate (the fade's steps scale with the frame time): from second 89
// it falls by a net 0.002 every sixtieth of a second, from 1 to 0 in 8.33 s.
inline constexpr double showLength = 97.34;
inline constexpr const char* productionTitle = "the velorin demo by brask^zarv for solvenda '05";
inline constexpr const char* fixedCaption = "Solvenda 2005";
inline constexpr const char* scrollText =
    "     velorin demo by brask [ zarv]   w00t a sine scroller!!   greets out to: mirabelto  pondexta  "
    "and all the sceners out there";
// The scroller draws the text up to "sceners ": its last words never show.
inline constexpr std::string_view scrollUnshownTail = "out there";
static_assert(std::string_view(scrollText).ends_with(scrollUnshownTail));
inline constexpr int32_t scrollLength = int32_t(std::string_view(scrollText).size() - scrollUnshownTail.size());
inline constexpr int32_t loudLevel = 86;
inline constexpr float violet[3] = {158.0f / 255.0f, 115.0f / 255.0f, 182.0f / 255.0f};

const char* timedCaption(int32_t index);  // "i said", "we got a winner", "", "we got a winner", then ""
// Once inside every frame, drawing in the given view. Ends the process (status 0) in the
// frame where the closing fade reaches zero.
void runFrameScript(ViewSize view);

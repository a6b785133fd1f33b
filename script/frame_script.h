// script/frame_script.h: the show's timeline, frame by frame.
//
// Glossary
//   scene clock  whole seconds since the scene was initialised (timing/frame_timer.h).
//   head         what every frame does first: take the speed factor, close the panels
//                from second 75, and latch the phases.
//   main phase   from second 2: the feedback trail with the cube (later the coil), the
//                captions, the static layers, the corner picture, the scroller, the
//                particles and the panels sliding apart.
//   closing      from second 80: only the end picture, fading in, and from second 89 out;
//                when the fade reaches zero the program ends itself with status 0.
//
// All state here lives for the whole process: a scene initialisation (at start-up and
// after every full-screen switch) resets none of it, only the clocks it runs on, so the
// show carries on across a switch.
#pragma once
#include <cstdint>

extern float frameSpeed;         // this frame's speed factor
extern bool mainPhase;
extern bool closingPhase;
extern int32_t objectMode;       // 1 the cube, 2 the coil
extern int32_t bounceCount;      // reversals of the cube's size so far
extern float objectAngle;
extern float cubeSize;
extern float cubeSizeStep;
extern float coilTurns;
extern float coilTurnsStep;
extern int32_t staticFrame;      // main-sequence frames so far; every third flips the first static layer
extern float scrollX;
extern float captionBrightness;
extern int32_t captionIndex;
extern float fadeLevel;
// The scene clock's reading at the previous frame's phase test; 0 after each scene
// initialisation. A phase starts in the first frame that has reached its second,
// even when no frame was drawn during that second itself.
extern uint32_t previousPhaseSeconds;

inline constexpr int32_t captureRate = 30;
inline constexpr const char* productionTitle = "the velorin demo by brask^zarv for solvenda '05";
inline constexpr const char* fixedCaption = "Solvenda 2005";
inline constexpr const char* scrollText =
    "     velorin demo by brask [ zarv]   w00t a sine scroller!!   greets out to: mirabelto  pondexta  "
    "and all the sceners out there";
inline constexpr int32_t scrollLength = 118;  // the last nine characters never show
inline constexpr int32_t loudLevel = 86;
inline constexpr float violet[3] = {158.0f / 255.0f, 115.0f / 255.0f, 182.0f / 255.0f};

const char* timedCaption(int32_t index);  // "i said", "we got a winner", "", "we got a winner", then ""
void runFrameScript();                    // once inside every frame
void resetFrameScript();                  // the state of a fresh process; for tests

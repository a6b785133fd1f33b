// app/show.h: starting and stopping the show, the same way for every program that runs it.
//
// The show itself (app/main.cpp) runs these steps from its static objects and main, in
// the order its start-up fixes; the video capture, the benchmarks and the tests run the
// same steps to draw the show into GL contexts of their own.
//
// Glossary
//   silent music   the music plays on the platform clock with no sound device, so the
//                  level meter still follows it (under the virtual clock, exactly).
//   virtual clock  every clock of the show stands still until the caller moves it
//                  (platform/clock.h); the show starts at 0.
//
// Nothing here fails: without music the show runs silent, as on screen.
#pragma once
#include <cstdint>

struct ShowOptions {
    bool silentMusic = false;
    bool virtualClock = false;
    bool seedGiven = false;  // the particles' random seed; the time of day when not given
    unsigned seed = 0;
};

// What the show itself runs with: silent music when VELORIN_AUDIO is "none"; the seed
// VELORIN_SEED gives, when it is a whole number from 0 to 4294967295 (a test's, to draw
// the particles a seeded capture draws), else the time of day.
ShowOptions showOptionsFromEnvironment();
// What a program that draws the show frame by frame runs with (the capture, the
// benchmarks, tests): the virtual clock and silent music, so that the level meter reads
// the music at exactly each frame's time; with a seed, every run draws the same frames.
ShowOptions recordingOptions(bool seedGiven, unsigned seed);

// The start in two steps, as the show's start-up orders them: seedShow before the
// settings are read (switching to the virtual clock if asked), startShowMusic before any
// window exists. With the virtual clock, startShowMusic returns once the whole file is
// decoded, so that every run reads the same levels at the same times. It does not wait
// for the sound device to open (the music is heard from when it has); when none opens,
// a line on standard error says so, whenever that is known.
void seedShow(const ShowOptions& options);
void startShowMusic(const ShowOptions& options);
// Both steps at once, for programs without the show's static objects.
void startShow(const ShowOptions& options);

// For a GL context the caller has made current: the window and view size become
// width x height, the projection is set and the scene initialised. False when the scene
// cannot start in this context; a picture that cannot be used ends the process (or
// calls the ending the caller set, platform/process.h) instead.
bool startShowIn(int32_t width, int32_t height);

void stopShow();  // at the end of every way of running the show: the music stops

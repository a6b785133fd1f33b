// audio/music_player.h: the show's music, over the sound core (sound/sound.h).
//
// Glossary
//   music stream  the one stream of the music file, playing from start-up to exit.
//   level         musicLevel(): the sound core's level reading divided by 25600,
//                 0 for silence, 86 and above loud, 256 full brightness, 512 full scale.
//
//   output        where the music is heard: the default audio device, or nowhere
//                 (silent), in which case it still plays, on the platform clock. A
//                 device that is lost, or opens only later, is heard from where the
//                 music has got to once it is open.
//
// Nothing here stops the show: without a playable file or an audio device it runs on,
// silently, and the level reads 0 (no file) or follows the music (no device). A file that
// cannot be played is named in one line on standard error, with why (cannot be opened,
// empty, not MP3, no audio in it); never in a box.
#pragma once
#include <cstdint>

extern uint32_t musicStream;        // 0 until startMusic has run, or when no stream opened
inline constexpr const char* musicFile = "velorin.mp3";

// Silent plays the music on the platform clock without opening any device, so that under
// the virtual clock the level follows it exactly: for tests, the video capture, and
// anyone who wants the show without sound. Device falls back to Silent when no device opens.
enum class MusicOutput { Device, Silent };

// Once at start-up, before the window exists. With Device it returns without waiting
// for the device to open: the music plays silently on the platform clock until it is
// open, and is heard from there on, from where it has got to.
void startMusic(const char* file, MusicOutput output = MusicOutput::Device);
bool musicIsSilent();               // after startMusic: nothing is heard (Silent, no device opened, or not yet)
// After startMusic: `known` is called once with whether a device opened, as soon as that
// is known: at once with Silent, else on the thread that opens the device, maybe after
// the first frames. stopMusic before then drops the call.
void whenMusicOutputKnown(void (*known)(bool deviceOpened));
// After startMusic with Device: `changed` is called, on the thread that opens the device,
// whenever it is heard again later (true: it opened after all, or again after it was
// lost) or is lost (false: the music plays on silently meanwhile, and the device is
// tried again twice a second). stopMusic drops it.
void whenMusicOutputChanges(void (*changed)(bool deviceOpened));
void updateMusic();                 // once per frame of the main sequence and of the closing
int32_t musicLevel();               // level reading / 25600; several hundred calls a frame
void stopMusic();                   // at exit, before the display is released

// The quotient itself, apart so that its boundaries can be checked.
inline int32_t levelQuotient(uint32_t reading) { return int32_t(reading / 25600u); }

// Tests set the back end's reading themselves (in the back end's units, before the
// quotient); nullptr returns to the real one.
using LevelReading = uint32_t (*)();
void setLevelReading(LevelReading reading);

// platform/sdl/events_sdl.h: SDL events as the program's window messages. Internal to
// the SDL back end (display_sdl.cpp); nothing above platform/ includes it.
//
// Glossary
//   virtual key   the Windows key code the program's key table is indexed by (messages.h).
//   window id     SDL's number for a window; events of other windows mean nothing here.
#pragma once
#include "platform/messages.h"

#include <SDL.h>

#include <cstdint>
#include <deque>

namespace platform::display {

// The virtual key of an SDL key: letters, digits, F1 to F12, and the few keys the
// program can meet (Escape, Return, arrows, modifiers...); 0 for every other key.
uint32_t virtualKey(SDL_Keycode key);

// The program's window as event translation sees it.
struct EventWindow {
    uint32_t id = 0;         // SDL's id of the program's window; 0 while there is none
    bool minimised = false;  // kept up to date by translateEvent
    // The window's client size now, reported again when it is restored.
    bool (*clientSize)(int& width, int& height) = nullptr;
};

// Called for every SDL event taken from the queue: appends the messages it means, in
// order, to messages (none for an event that means nothing to the program). Keys held
// with Alt, and Alt itself, become system keys. Losing the focus lets the screen saver
// run again (it is held off only while the program refuses it, with the focus).
void translateEvent(const SDL_Event& event, EventWindow& window, std::deque<Message>& messages);

}  // namespace platform::display

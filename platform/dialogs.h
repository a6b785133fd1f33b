// platform/dialogs.h: modal message boxes.
//
// A box has a text, a caption, an icon and either an OK button or Yes and No. It blocks
// until answered. Where no display can show it (no X server, say), the caption and text
// go to standard error and the answer is OK for an OK box and No for a Yes/No box, so
// the program never waits for an answer nobody can give.
//
// A box either stands on its own or is owned by the display window: an owned box is
// kept above that window (in full screen too, where a box of its own could end up
// behind it) and the window manager keeps it with the window. Asked for while the
// display has no window, an owned box stands on its own.
//
// Back ends: sdl/dialogs_sdl.cpp (SDL message box; on X11 it needs the X core fonts, and
// an owned box is transient for the window), win32/dialogs_win32.cpp (MessageBoxW, the
// window its owner), web/dialogs_web.cpp (a box in the page, over the show's canvas
// whichever the owner: the page is the one window there is).
#pragma once

namespace platform::dialogs {

enum class Icon { None, Warning, Error, Information };
enum class Buttons { Ok, YesNo };
enum class Answer { Ok, Yes, No };
enum class Owner { None, DisplayWindow };

Answer showMessageBox(const char* text, const char* caption, Icon icon, Buttons buttons,
                      Owner owner = Owner::None);

// A line that says why the program ends (or will), where none of its own boxes says
// it: written to standard error, and where a program has no console for it to be read
// in (a Windows program, started from Explorer), also shown in an OK box with an error
// icon, under the caption given, in the same words, owned as asked. Returns once the
// box is answered.
void showEndingLine(const char* line, const char* caption, Owner owner = Owner::None);

// Tests answer boxes themselves; nullptr restores the real boxes.
using Responder = Answer (*)(const char* text, const char* caption, Icon icon, Buttons buttons);
void setResponder(Responder responder);

}  // namespace platform::dialogs

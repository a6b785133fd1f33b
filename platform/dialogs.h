// platform/dialogs.h: modal message boxes.
//
// A box has a text, a caption, an icon and either an OK button or Yes and No. It blocks
// until answered. Where no display can show it (no X server, say), the caption and text
// go to standard error and the answer is OK for an OK box and No for a Yes/No box, so
// the program never waits for an answer nobody can give.
//
// Back ends: sdl/dialogs_sdl.cpp (SDL message box; on X11 it needs the X core fonts),
// win32/dialogs_win32.cpp (MessageBoxW), web/dialogs_web.cpp (a box in the page).
#pragma once

namespace platform::dialogs {

enum class Icon { None, Warning, Error, Information };
enum class Buttons { Ok, YesNo };
enum class Answer { Ok, Yes, No };

Answer showMessageBox(const char* text, const char* caption, Icon icon, Buttons buttons);

// A line that says why the program ends (or will), where none of its own boxes says
// it: written to standard error, and where a program has no console for it to be read
// in (a Windows program, started from Explorer), also shown in an OK box with an error
// icon, under the caption given, in the same words. Returns once the box is answered.
void showEndingLine(const char* line, const char* caption);

// Tests answer boxes themselves; nullptr restores the real boxes.
using Responder = Answer (*)(const char* text, const char* caption, Icon icon, Buttons buttons);
void setResponder(Responder responder);

}  // namespace platform::dialogs

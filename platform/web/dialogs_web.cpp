// Message boxes as boxes in the page.
//
// A page must never stop its one thread to wait for a click, so a box cannot hold the
// program as a desktop's does: it is shown, it stays until the user closes it, and the
// call answers at once. An OK box answers OK. A Yes/No box answers Yes, so the program
// carries on (the program's one question offers to run in a window when full screen is
// refused); if the user then picks No, the page asks the program to end (a quit
// message), where the refusal would have ended it.
#include "platform/dialogs.h"
#include "platform/display.h"
#include "platform/web/page.h"

#include <emscripten.h>

#include <cstdio>

namespace platform::dialogs {
namespace {
Responder responder = nullptr;
}  // namespace

// The page draws the icon from these numbers (velorin-page.js, `icons`).
static_assert(int(Icon::None) == 0 && int(Icon::Warning) == 1 && int(Icon::Error) == 2 &&
                  int(Icon::Information) == 3,
              "velorin-page.js's icons are numbered as dialogs::Icon was");

// The page is the one window there is, and its boxes stand over the show's canvas
// whichever owner is asked for.
Answer showMessageBox(const char* text, const char* caption, Icon icon, Buttons buttons, Owner) {
    if (responder) return responder(text, caption, icon, buttons);
    velorin_page_show_box(text ? text : "", caption ? caption : "", int(icon), buttons == Buttons::YesNo ? 1 : 0);
    return buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
}

// The page's console has it: the line alone.
void showEndingLine(const char* line, const char*, Owner) {
    std::fprintf(stderr, "%s\n", line);
}

void setResponder(Responder r) { responder = r; }

}  // namespace platform::dialogs

// The page: the user answered No to a Yes/No box.
extern "C" EMSCRIPTEN_KEEPALIVE void velorin_web_box_refused() { platform::display::postQuitMessage(1); }

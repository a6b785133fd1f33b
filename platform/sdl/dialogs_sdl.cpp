// Message boxes over SDL2; standard error where no box can be shown.
#include "platform/dialogs.h"

#include <SDL.h>

#include <cstdio>

namespace platform::dialogs {
namespace {
Responder responder = nullptr;

Answer answerWithoutDisplay(const char* text, const char* caption, Buttons buttons) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    return buttons == Buttons::YesNo ? Answer::No : Answer::Ok;
}
}  // namespace

Answer showMessageBox(const char* text, const char* caption, Icon icon, Buttons buttons) {
    if (responder) return responder(text, caption, icon, buttons);

    // SDL has no icon-less box; information is the plainest it offers.
    Uint32 flags = icon == Icon::Error     ? SDL_MESSAGEBOX_ERROR
                   : icon == Icon::Warning ? SDL_MESSAGEBOX_WARNING
                                           : SDL_MESSAGEBOX_INFORMATION;
    const SDL_MessageBoxButtonData okButton[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "OK"}};
    const SDL_MessageBoxButtonData yesNoButtons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 2, "No"}};
    SDL_MessageBoxData data{};
    data.flags = flags;
    data.window = nullptr;  // no owner: the box stands on its own
    data.title = caption;
    data.message = text;
    if (buttons == Buttons::YesNo) {
        data.numbuttons = 2;
        data.buttons = yesNoButtons;
    } else {
        data.numbuttons = 1;
        data.buttons = okButton;
    }
    int pressed = -1;
    if (SDL_ShowMessageBox(&data, &pressed) != 0) return answerWithoutDisplay(text, caption, buttons);
    if (buttons == Buttons::YesNo) return pressed == 1 ? Answer::Yes : Answer::No;
    return Answer::Ok;
}

void setResponder(Responder r) { responder = r; }

}  // namespace platform::dialogs

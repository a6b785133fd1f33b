// SDL2 alone: one message box with an OK button that is the Return key's default, shown
// on its own (no owner window), as the show shows its errors, answered, and the library
// shut down (SDL_Quit). The runner answers it with the Return key. Any leak
// LeakSanitizer reports here is SDL's own, from its X11 message box.
#include <SDL.h>

#include <cstdio>

int main() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "%s\n", SDL_GetError());
        return 1;
    }
    const SDL_MessageBoxButtonData ok[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "OK"}};
    SDL_MessageBoxData data{};
    data.flags = SDL_MESSAGEBOX_ERROR;
    data.title = "sanitizer probe";
    data.message = "Press Return.";
    data.numbuttons = 1;
    data.buttons = ok;
    int pressed = -1;
    const int shown = SDL_ShowMessageBox(&data, &pressed);
    std::printf("shown %d, pressed %d\n", shown, pressed);
    SDL_Quit();
    return 0;
}

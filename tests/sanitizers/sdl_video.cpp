// SDL2 alone: the video subsystem started and the whole library shut down again
// (SDL_Quit), with no window made. Any leak LeakSanitizer reports here is SDL's or that
// of the libraries it starts on its own (libdbus, which it connects to the session and
// system buses at video start).
#include <SDL.h>

#include <cstdio>

int main() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "%s\n", SDL_GetError());
        return 1;
    }
    std::printf("%s\n", SDL_GetCurrentVideoDriver());
    SDL_Quit();
    return 0;
}

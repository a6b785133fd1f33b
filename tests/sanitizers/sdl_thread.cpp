// SDL2 alone: two threads that SDL did not create (std::thread, as the show's message
// boxes run on) each make one SDL call that keeps per-thread state (SDL_SetError, as
// SDL_ShowMessageBox does inside), are joined, and the library is shut down
// (SDL_Quit). SDL frees its per-thread storage only for threads it created itself, so
// LeakSanitizer reports that storage, once per thread, from inside SDL.
#include <SDL.h>

#include <cstdio>
#include <thread>

int main() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "%s\n", SDL_GetError());
        return 1;
    }
    for (int i = 0; i < 2; ++i) std::thread([] { SDL_SetError("from a thread of its own"); }).join();
    SDL_Quit();
    return 0;
}

// SDL2's off-screen video driver over EGL with Mesa alone, as the capture renders
// without a window system: a GL window and context made current, one frame cleared and
// read back, then everything released and the library shut down (SDL_Quit). Mesa's EGL
// and driver modules are unloaded before the leak check, so LeakSanitizer reports their
// leaks from "<unknown module>", which no suppression can name.
#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdio>
#include <vector>

int main() {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "%s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("probe", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) {
        std::fprintf(stderr, "%s\n", SDL_GetError());
        return 1;
    }
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    std::vector<unsigned char> pixels(64 * 64 * 3);
    glReadPixels(0, 0, 64, 64, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    std::printf("%s, first pixel %d %d %d\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)), pixels[0],
                pixels[1], pixels[2]);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

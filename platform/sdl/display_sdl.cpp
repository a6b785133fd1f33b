// Display back end over SDL2: window, GL context, display modes, message queue.
//
// Features: windowed and exclusive full-screen windows, exact display-mode matching,
// Windows virtual-key codes, Alt combinations as system keys, screen saver held off
// while the window has the focus and the program refuses it.
// Missing: more than one window; display modes of displays other than the first.
#include "platform/backend.h"
#include "platform/display.h"
#include "platform/process.h"
#include "platform/sdl/events_sdl.h"
#include "platform/sdl/window_sdl.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

namespace platform::display {
namespace {

struct SdlDisplay {
    bool videoReady = false;
    bool offscreenAsked = false;  // useOffscreenDriver: a program that only reads its frames back
    bool modePending = false;      // changeDisplayMode succeeded; a Popup window takes it
    SDL_DisplayMode fullscreenMode{};
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool minimised = false;
    // The window holds the screen in a full-screen mode of its own: the watchdog's
    // forced ending (on its own thread) returns it, unless the program's thread has.
    std::atomic<bool> modeHeld{false};
    // The window system's connection is gone: no further call may reach it.
    std::atomic<bool> connectionLost{false};
};
// Never destroyed: the program closes its display from a static tear-down at exit,
// which may run after this file's own statics would have been destroyed.
SdlDisplay& sdlDisplay() {
    static SdlDisplay* created = new SdlDisplay;
    return *created;
}

bool connectionLost() { return sdlDisplay().connectionLost.load(); }

// X errors. Xlib's own handler of a lost connection (the server died, the session ended)
// calls exit from inside whatever call met it, past the program's tear-down. Ours marks
// the connection as lost, so that no step makes another call on it, says so in one line
// and ends the process through the program's ending, status 1. A second loss met inside
// that ending ends the process at once.
int endOnLostConnection(void*) {
    static std::atomic<bool> ending{false};
    sdlDisplay().connectionLost.store(true);
    sdlDisplay().modeHeld.store(false);  // the mode went with the server
    if (ending.exchange(true)) _exit(1);
    std::fprintf(stderr, "velorin: the connection to the display was lost; the show ends\n");
    std::fflush(stderr);
    platform::endProcess(1);
    _exit(1);  // Xlib must not get back: it would exit by itself
}

// SDL loads Xlib itself, at run time: the handler is set through the library it loaded.
void watchForLostConnection() {
    void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!xlib) return;
    using Handler = int (*)(void*);
    using SetHandler = Handler (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(xlib, "XSetIOErrorHandler"))) set(endOnLostConnection);
    dlclose(xlib);
}

// The watchdog's forced ending (platform/process.h), on its own thread.
void returnToDesktopMode() {
    SdlDisplay& state = sdlDisplay();
    if (!connectionLost() && state.modeHeld.exchange(false) && state.window)
        SDL_SetWindowFullscreen(state.window, 0);
}

// libwayland writes a line of its own when it has no folder to look for a compositor's
// socket in. Without XDG_RUNTIME_DIR, and with neither WAYLAND_SOCKET nor an absolute
// WAYLAND_DISPLAY, no compositor can answer: SDL is then given every driver but Wayland.
void leaveOutUnreachableWayland() {
    if (SDL_GetHint(SDL_HINT_VIDEODRIVER)) return;  // the user's or the program's choice
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* socket = std::getenv("WAYLAND_SOCKET");
    const char* display = std::getenv("WAYLAND_DISPLAY");
    if ((runtime && runtime[0]) || (socket && socket[0]) || (display && display[0] == '/')) return;
    std::string drivers;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char* name = SDL_GetVideoDriver(i);
        if (!name || std::strcmp(name, "wayland") == 0) continue;
        if (!drivers.empty()) drivers += ',';
        drivers += name;
    }
    if (!drivers.empty()) SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
}

bool ensureVideo() {
    if (sdlDisplay().videoReady) return true;
    // Screen-saver policy is ours: off only while the program refuses it.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    leaveOutUnreachableWayland();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    // Where no window system answers, SDL falls back to drivers that show nothing. A
    // show nobody can see would play to its end unseen: only a program that asked for
    // the off-screen driver gets one.
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool showsNothing = driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
    if (showsNothing && !sdlDisplay().offscreenAsked) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    sdlDisplay().videoReady = true;
    if (driver && std::strcmp(driver, "x11") == 0) watchForLostConnection();
    platform::setForcedEndingStep(returnToDesktopMode);
    return true;
}

int bitsOfMode(const SDL_DisplayMode& mode) {
    int bits = int(SDL_BITSPERPIXEL(mode.format));
    return bits == 24 ? 32 : bits;  // X11 names its 8-bit-per-channel modes 24
}

// 8 bits a channel is asked for as 24 or as 32 (with or without the unused byte); both
// mean the same modes. Any other depth must match exactly.
bool depthMatches(const SDL_DisplayMode& mode, int requested) {
    const int bits = bitsOfMode(mode);
    if (requested == 24 || requested == 32) return bits == 32;
    return bits == requested;
}

// The window's client size now, for a restore that reports none itself.
bool windowClientSize(int& width, int& height) {
    if (!sdlDisplay().window) return false;
    SDL_GetWindowSize(sdlDisplay().window, &width, &height);
    return true;
}

// Turns one SDL event into the messages it means (sdl/events_sdl.h), into the queue.
void translateEvent(const SDL_Event& event) {
    SdlDisplay& state = sdlDisplay();
    EventWindow window{state.window ? SDL_GetWindowID(state.window) : 0, state.minimised, windowClientSize};
    platform::display::translateEvent(event, window, postedMessages());
    state.minimised = window.minimised;
}

}  // namespace

bool useOffscreenDriver() {
    if (sdlDisplay().videoReady) return false;
    // Mesa's EGL answers pbuffer requests with llvmpipe when there is no GPU either.
    sdlDisplay().offscreenAsked = SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen") == SDL_TRUE;
    return sdlDisplay().offscreenAsked;
}

bool canShowWindows() {
    return ensureVideo();
}

std::string whyNoWindows() {
    // The drivers the user asked for, as SDL reads them: a list, commas between.
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (!asked || !*asked || sdlDisplay().offscreenAsked) return "no X or Wayland server answers";
    std::string servers;
    bool onlyServers = true;
    const std::string list = asked;
    for (size_t at = 0; at <= list.size();) {
        const size_t comma = std::min(list.find(',', at), list.size());
        const std::string name = list.substr(at, comma - at);
        at = comma + 1;
        if (name.empty()) continue;
        const char* server = name == "x11" ? "X" : name == "wayland" ? "Wayland" : nullptr;
        if (!server) {
            onlyServers = false;
            continue;
        }
        if (servers.find(server) == std::string::npos) servers += (servers.empty() ? "" : " or ") + std::string(server);
    }
    if (onlyServers && !servers.empty()) return "no " + servers + " server answers, and SDL_VIDEODRIVER=" + list + " asks for no other";
    return "SDL_VIDEODRIVER=" + list + " names no window system that answers";
}

bool changeDisplayMode(int width, int height, int bitsPerPixel) {
    if (stepFails(Step::ChangeMode) || !ensureVideo()) return false;
    int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode{};
        if (SDL_GetDisplayMode(0, i, &mode) != 0) continue;
        if (mode.w == width && mode.h == height && depthMatches(mode, bitsPerPixel)) {
            sdlDisplay().fullscreenMode = mode;
            sdlDisplay().modePending = true;
            return true;
        }
    }
    return false;
}

void restoreDisplayMode() {
    sdlDisplay().modePending = false;
    sdlDisplay().modeHeld.store(false);
    if (connectionLost()) return;
    if (sdlDisplay().window && (SDL_GetWindowFlags(sdlDisplay().window) & SDL_WINDOW_FULLSCREEN))
        SDL_SetWindowFullscreen(sdlDisplay().window, 0);
}

void showCursor(bool shown) {
    if (sdlDisplay().videoReady && !connectionLost()) SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
}

bool createWindow(const char* title, int clientWidth, int clientHeight, WindowStyle style,
                  const PixelFormat& format) {
    if (stepFails(Step::CreateWindow) || !ensureVideo() || sdlDisplay().window) return false;
    // X11 sizes are 16-bit; larger requests would wrap instead of failing.
    constexpr int largestSide = 16384;
    if (clientWidth <= 0 || clientHeight <= 0 || clientWidth > largestSide || clientHeight > largestSide)
        return false;
    int channel = format.colourBits > 16 ? 8 : format.colourBits > 8 ? 5 : 1;
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, format.depthBits);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, format.doubleBuffer ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    if (style == WindowStyle::Windowed) flags |= SDL_WINDOW_RESIZABLE;
    else flags |= SDL_WINDOW_BORDERLESS;
    if (style == WindowStyle::Popup && sdlDisplay().modePending) flags |= SDL_WINDOW_FULLSCREEN;
    sdlDisplay().window = SDL_CreateWindow(title, 0, 0, clientWidth, clientHeight, flags);
    if (!sdlDisplay().window) return false;
    if (flags & SDL_WINDOW_FULLSCREEN) {
        SDL_SetWindowDisplayMode(sdlDisplay().window, &sdlDisplay().fullscreenMode);
        sdlDisplay().modeHeld.store(true);
    }
    sdlDisplay().minimised = false;
    return true;
}

bool destroyWindow() {
    if (stepFails(Step::DestroyWindow) || !sdlDisplay().window) return false;
    sdlDisplay().modeHeld.store(false);
    if (connectionLost()) {
        sdlDisplay().window = nullptr;  // it went with the server
        return true;
    }
    SDL_DestroyWindow(sdlDisplay().window);
    sdlDisplay().window = nullptr;
    sdlDisplay().minimised = false;
    // Events of the old window must not reach the next one.
    SDL_PumpEvents();
    SDL_FlushEvent(SDL_WINDOWEVENT);
    return true;
}

bool windowExists() { return sdlDisplay().window != nullptr; }

SDL_Window* displayWindow() { return connectionLost() ? nullptr : sdlDisplay().window; }

bool createRenderingContext() {
    if (stepFails(Step::CreateContext) || !sdlDisplay().window || sdlDisplay().context) return false;
    sdlDisplay().context = SDL_GL_CreateContext(sdlDisplay().window);
    return sdlDisplay().context != nullptr;
}

bool makeCurrent(bool current) {
    if (connectionLost()) return !current;
    if (current) {
        if (stepFails(Step::MakeCurrent) || !sdlDisplay().context) return false;
        return SDL_GL_MakeCurrent(sdlDisplay().window, sdlDisplay().context) == 0;
    }
    if (stepFails(Step::ReleaseCurrent)) return false;
    return SDL_GL_MakeCurrent(sdlDisplay().window, nullptr) == 0;
}

bool deleteRenderingContext() {
    if (stepFails(Step::DeleteContext) || !sdlDisplay().context) return false;
    if (!connectionLost()) SDL_GL_DeleteContext(sdlDisplay().context);
    sdlDisplay().context = nullptr;
    return true;
}

void showWindow() {
    if (!sdlDisplay().window) return;
    SDL_ShowWindow(sdlDisplay().window);
    SDL_RaiseWindow(sdlDisplay().window);
    SDL_SetWindowInputFocus(sdlDisplay().window);
}

void setWindowTitle(const char* title) {
    if (sdlDisplay().window) SDL_SetWindowTitle(sdlDisplay().window, title);
}

void setSwapInterval(int interval) {
    if (sdlDisplay().context) SDL_GL_SetSwapInterval(interval);
}

void present() {
    if (sdlDisplay().window) SDL_GL_SwapWindow(sdlDisplay().window);
}

bool desktopMode(int& width, int& height, int& bitsPerPixel) {
    SDL_DisplayMode mode{};
    if (!ensureVideo() || SDL_GetDesktopDisplayMode(0, &mode) != 0) return false;
    width = mode.w;
    height = mode.h;
    bitsPerPixel = bitsOfMode(mode);
    return true;
}

void runLoop(LoopPass pass) {
    while (pass()) {
    }
}

bool peekMessage(Message& message) {
    if (postedMessages().empty() && sdlDisplay().videoReady) {
        SDL_Event event;
        while (postedMessages().empty() && SDL_PollEvent(&event)) translateEvent(event);
    }
    if (postedMessages().empty()) return false;
    message = postedMessages().front();
    postedMessages().pop_front();
    return true;
}

intptr_t defaultWindowProcedure(const Message& message) {
    if (message.type == MessageType::SysKeyDown && message.key == vk::F4) {
        Message close;
        close.type = MessageType::Close;
        postedMessages().push_back(close);
    }
    return message.type == MessageType::SysCommand ? 1 : 0;
}

intptr_t dispatchMessage(const Message& message, WindowProcedure procedure) {
    intptr_t result = procedure(message);
    if (message.type == MessageType::SysCommand && message.command == SystemCommand::ScreenSave &&
        sdlDisplay().videoReady) {
        if (result == 0) SDL_DisableScreenSaver();
        else SDL_EnableScreenSaver();
    }
    return result;
}

}  // namespace platform::display

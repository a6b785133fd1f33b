// Display back end for a browser page: the window is a canvas, the GL context a WebGL 1
// context under Emscripten's legacy GL emulation, full screen the page's Fullscreen API,
// and the message queue the page's key and visibility events.
//
// Features: one canvas of the requested size, fitted into the page at its aspect, with
// a drawing buffer as large as it is shown (up to a cap) onto which the window's pixels
// are scaled, so the picture stays sharp whatever the page's size; F1's full screen
// as the browser's full screen; Windows virtual-key codes, Alt combinations as system
// keys; a hidden page reported as minimised; the screen kept awake (Wake Lock) while the
// program refuses the screen saver; the loop's passes driven by the page's animation
// frames, or, in test mode, by the test (velorin_web_run_to).
// Missing: display modes (the page is full screen at the screen's own mode, whatever
// size and depth are asked for). Resizing the page sends no size message: the window
// keeps its size in its own pixels, only its drawing buffer changes (the program's view
// size is fixed when its scene starts, and its frames set the viewport back to it).
//
// Through Emscripten's html5.h: the listeners (keys, the page's visibility, its size,
// full screen's changes), the WebGL context, and the way out of full screen. The page
// (page.h, library_velorin.js) does what html5.h does not: the canvas and its fit, the
// pointer, the GL emulation's set-up for a new context, and the request for full screen,
// which html5.h makes only inside an event handler of its own (or defers to the next),
// while the program asks for it from its pass, after the key.
#include "platform/backend.h"
#include "platform/display.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/web/page.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstring>
#include <deque>
#include <set>
#include <string>

namespace platform::display {
namespace {

// The canvas, as velorin_page_create_window names it.
constexpr const char* kCanvas = "#velorin-window";

struct PageDisplay {
    bool fullscreenPending = false;  // changeDisplayMode succeeded; a Popup window takes it
    // The program asked for full screen and has not left it: should the page leave it (the
    // browser's own Escape, a tab switch) or be refused it, the program hears an F1.
    bool fullscreenWanted = false;
    bool window = false;
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = 0;
    std::deque<Message> events;   // from the page
    // KeyboardEvent.code of every key the program has seen go down and not up.
    std::set<std::string> keysSeen;
    LoopPass pass = nullptr;
    bool loopEnded = false;
    uint64_t nextFrame = 0;  // test mode: the index of the next pass on the virtual clock
};
// Never destroyed: the program closes its display from a static tear-down at exit.
PageDisplay& pageDisplay() {
    static PageDisplay* created = new PageDisplay;
    return *created;
}

bool testMode() {
    static const bool on = velorin_page_test_mode() != 0;
    return on;
}

// After the last pass the program would have ended the process itself (status 1).
void endLoop() {
    pageDisplay().loopEnded = true;
    emscripten_cancel_main_loop();
    platform::endProcess(1);
}

void animationFrame() {
    // In test mode the test runs the passes, at the virtual times it asks for.
    if (testMode() || pageDisplay().loopEnded || !pageDisplay().pass) return;
    if (!pageDisplay().pass()) endLoop();
}

void post(MessageType type, uint32_t key = 0) {
    Message m;
    m.type = type;
    m.key = key;
    pageDisplay().events.push_back(m);
}

// The key a keyboard event names by its position (KeyboardEvent.code), as a Windows
// virtual-key code; 0 for a key the program has no code for.
uint32_t virtualKey(const char* code) {
    struct Named {
        const char* code;
        uint32_t key;
    };
    static constexpr Named named[] = {
        {"Escape", vk::Escape}, {"Enter", vk::Return}, {"NumpadEnter", vk::Return}, {"Space", vk::Space},
        {"Tab", vk::Tab}, {"Backspace", vk::Back}, {"ShiftLeft", vk::Shift}, {"ShiftRight", vk::Shift},
        {"ControlLeft", vk::Control}, {"ControlRight", vk::Control}, {"AltLeft", vk::Menu}, {"AltRight", vk::Menu},
        {"Pause", vk::Pause}, {"ArrowLeft", vk::Left}, {"ArrowUp", vk::Up}, {"ArrowRight", vk::Right},
        {"ArrowDown", vk::Down},
    };
    for (const Named& n : named)
        if (std::strcmp(code, n.code) == 0) return n.key;
    const size_t length = std::strlen(code);
    // F1 to F24: 0x70 on.
    if (code[0] == 'F' && (length == 2 || length == 3) && code[1] >= '1' && code[1] <= '9') {
        int n = code[1] - '0';
        if (length == 3) {
            if (code[2] < '0' || code[2] > '9') return 0;
            n = n * 10 + (code[2] - '0');
        }
        return n <= 24 ? vk::F1 + uint32_t(n - 1) : 0;
    }
    // KeyA to KeyZ and Digit0 to Digit9: their letters and digits.
    if (length == 4 && std::strncmp(code, "Key", 3) == 0 && code[3] >= 'A' && code[3] <= 'Z') return uint32_t(code[3]);
    if (length == 6 && std::strncmp(code, "Digit", 5) == 0 && code[5] >= '0' && code[5] <= '9') return uint32_t(code[5]);
    return 0;
}

EM_BOOL onKey(int eventType, const EmscriptenKeyboardEvent* e, void*) {
    auto& state = pageDisplay();
    const uint32_t key = virtualKey(e->code);
    if (!key || !state.window) return EM_FALSE;
    const bool down = eventType == EMSCRIPTEN_EVENT_KEYDOWN;
    // A key pressed before the program listened (the one that started the show, held) is
    // not the program's: neither its auto-repeat nor its release.
    if (down && !e->repeat) {
        state.keysSeen.insert(e->code);
    } else if (!state.keysSeen.count(e->code)) {
        return EM_FALSE;
    }
    if (!down) state.keysSeen.erase(e->code);
    const bool system = e->altKey || key == vk::Menu;
    post(down ? (system ? MessageType::SysKeyDown : MessageType::KeyDown)
              : (system ? MessageType::SysKeyUp : MessageType::KeyUp),
         key);
    // F1 is the browser's help otherwise.
    return key == vk::F1 ? EM_TRUE : EM_FALSE;
}

EM_BOOL onVisibility(int, const EmscriptenVisibilityChangeEvent* e, void*) {
    Message m;
    m.type = MessageType::Activate;
    m.minimised = e->hidden != 0;
    pageDisplay().events.push_back(m);
    return EM_FALSE;
}

// The page left full screen, or was refused it, while the program asked for it: the
// program learns of it as a visitor would tell it, by F1, so that it switches to its
// window and the next F1 goes full screen again.
void fullscreenLost() {
    auto& state = pageDisplay();
    if (!state.fullscreenWanted) return;
    state.fullscreenWanted = false;
    post(MessageType::KeyDown, vk::F1);
    post(MessageType::KeyUp, vk::F1);
}

EM_BOOL onFullscreenChange(int, const EmscriptenFullscreenChangeEvent* e, void*) {
    velorin_page_fit();
    if (!e->isFullscreen) fullscreenLost();
    return EM_FALSE;
}

EM_BOOL onResize(int, const EmscriptenUiEvent*, void*) {
    velorin_page_fit();
    return EM_FALSE;
}

// The page's events reach the program while it has a window; every listener goes with
// it, so that nothing of the page keeps the module alive once the program has ended (its
// exit removes them too, and the page does after an abort).
void listen(bool on) {
    const char* window = EMSCRIPTEN_EVENT_TARGET_WINDOW;
    const char* document = EMSCRIPTEN_EVENT_TARGET_DOCUMENT;
    emscripten_set_keydown_callback(window, nullptr, EM_FALSE, on ? onKey : nullptr);
    emscripten_set_keyup_callback(window, nullptr, EM_FALSE, on ? onKey : nullptr);
    emscripten_set_visibilitychange_callback(nullptr, EM_FALSE, on ? onVisibility : nullptr);
    emscripten_set_resize_callback(window, nullptr, EM_FALSE, on ? onResize : nullptr);
    emscripten_set_fullscreenchange_callback(document, nullptr, EM_FALSE, on ? onFullscreenChange : nullptr);
}

}  // namespace

bool useOffscreenDriver() { return false; }

bool canShowWindows() { return velorin_page_can_show() != 0; }

std::string whyNoWindows() { return "the page has no canvas to draw on"; }

// The browser offers one full screen, at the screen's own mode: the canvas is scaled into
// it. It fails only where the page may not go full screen at all.
bool changeDisplayMode(int width, int height, int bitsPerPixel) {
    if (stepFails(Step::ChangeMode) || width <= 0 || height <= 0) return false;
    EmscriptenFullscreenChangeEvent status;
    if (emscripten_get_fullscreen_status(&status) != EMSCRIPTEN_RESULT_SUCCESS || !status.fullscreenEnabled)
        return false;
    pageDisplay().fullscreenWanted = true;
    velorin_page_request_fullscreen();
    pageDisplay().fullscreenPending = true;
    return true;
}

void restoreDisplayMode() {
    pageDisplay().fullscreenPending = false;
    pageDisplay().fullscreenWanted = false;
    emscripten_exit_fullscreen();
}

void showCursor(bool shown) { velorin_page_show_cursor(shown ? 1 : 0); }

bool createWindow(const char* title, int clientWidth, int clientHeight, WindowStyle style,
                  const PixelFormat& format) {
    if (stepFails(Step::CreateWindow) || pageDisplay().window) return false;
    // The largest canvas browsers back with a drawing buffer.
    constexpr int largestSide = 16384;
    if (clientWidth <= 0 || clientHeight <= 0 || clientWidth > largestSide || clientHeight > largestSide)
        return false;
    const bool popup = style == WindowStyle::Popup && pageDisplay().fullscreenPending;
    if (!velorin_page_create_window(title ? title : "", clientWidth, clientHeight, popup ? 1 : 0)) return false;
    pageDisplay().window = true;
    listen(true);
    return true;
}

bool destroyWindow() {
    if (stepFails(Step::DestroyWindow) || !pageDisplay().window) return false;
    listen(false);
    velorin_page_destroy_window();
    pageDisplay().window = false;
    // Events of the old canvas must not reach the next one. Keys seen going down stay
    // seen: held over an F1, their auto-repeat reaches the new window, as on a desktop.
    pageDisplay().events.clear();
    return true;
}

bool windowExists() { return pageDisplay().window; }

// A desktop context's defaults: no alpha in the picture (the program's clear alpha must
// not show the page through), no multisampling. Test mode reads the canvas back between
// passes, so its buffer is kept after the browser shows it.
bool createRenderingContext() {
    auto& state = pageDisplay();
    if (stepFails(Step::CreateContext) || !state.window || state.context) return false;
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.alpha = EM_FALSE;
    attributes.depth = EM_TRUE;
    attributes.stencil = EM_FALSE;
    attributes.antialias = EM_FALSE;
    attributes.premultipliedAlpha = EM_FALSE;
    attributes.preserveDrawingBuffer = testMode() ? EM_TRUE : EM_FALSE;
    attributes.majorVersion = 1;
    attributes.minorVersion = 0;
    const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = emscripten_webgl_create_context(kCanvas, &attributes);
    if (context <= 0) return false;
    if (emscripten_webgl_make_context_current(context) != EMSCRIPTEN_RESULT_SUCCESS) {
        emscripten_webgl_destroy_context(context);
        return false;
    }
    velorin_page_context_made(int(context));
    state.context = context;
    return true;
}

bool makeCurrent(bool current) {
    if (current) {
        if (stepFails(Step::MakeCurrent) || !pageDisplay().context) return false;
        return emscripten_webgl_make_context_current(pageDisplay().context) == EMSCRIPTEN_RESULT_SUCCESS;
    }
    if (stepFails(Step::ReleaseCurrent)) return false;
    emscripten_webgl_make_context_current(0);
    return true;
}

bool deleteRenderingContext() {
    auto& state = pageDisplay();
    if (stepFails(Step::DeleteContext) || !state.context) return false;
    velorin_page_lose_context(int(state.context));
    emscripten_webgl_destroy_context(state.context);
    state.context = 0;
    return true;
}

void showWindow() {
    if (!pageDisplay().window) return;
    velorin_page_show_window();
    // A desktop asks the focused window whether the screen saver may start; the page
    // asks once, as the window is shown.
    Message ask;
    ask.type = MessageType::SysCommand;
    ask.command = SystemCommand::ScreenSave;
    pageDisplay().events.push_back(ask);
}

void setWindowTitle(const char* title) {
    if (pageDisplay().window) velorin_page_set_title(title ? title : "");
}

// The browser presents each animation frame itself, in step with the screen; presenting
// only draws what the GL layer has gathered (platform/web/library_velorin_gl.js).
void setSwapInterval(int interval) {}

void present() { velorin_page_present(); }

bool desktopMode(int& width, int& height, int& bitsPerPixel) {
    velorin_page_desktop_mode(&width, &height, &bitsPerPixel);
    return width > 0 && height > 0;
}

// The page gets control back after every pass: each runs in an animation frame, and
// this call never returns (Emscripten unwinds the stack instead).
void runLoop(LoopPass pass) {
    pageDisplay().pass = pass;
    pageDisplay().loopEnded = false;
    emscripten_set_main_loop(animationFrame, 0, 1);
}

bool peekMessage(Message& message) {
    std::deque<Message>& queue = !postedMessages().empty() ? postedMessages() : pageDisplay().events;
    if (queue.empty()) return false;
    message = queue.front();
    queue.pop_front();
    return true;
}

// Alt+F4 belongs to the browser, which never passes it to the page.
intptr_t defaultWindowProcedure(const Message& message) {
    return message.type == MessageType::SysCommand ? 1 : 0;
}

intptr_t dispatchMessage(const Message& message, WindowProcedure procedure) {
    const intptr_t result = procedure(message);
    if (message.type == MessageType::SysCommand && message.command == SystemCommand::ScreenSave)
        velorin_page_keep_awake(result == 0 ? 1 : 0);
    return result;
}

}  // namespace platform::display

using namespace platform;

// The page's buttons for a finger: the key that `code` names (KeyboardEvent.code) pressed
// and released at once.
extern "C" EMSCRIPTEN_KEEPALIVE void velorin_web_press(const char* code) {
    const uint32_t key = code ? display::virtualKey(code) : 0;
    if (!key || !display::pageDisplay().window) return;
    display::post(MessageType::KeyDown, key);
    display::post(MessageType::KeyUp, key);
}

// The browser refused the page full screen.
extern "C" EMSCRIPTEN_KEEPALIVE void velorin_web_fullscreen_refused() { display::fullscreenLost(); }

// Test mode: runs the passes of frames index / framesPerSecond seconds, one after another
// on the virtual clock, up to the one at `seconds` (included), as a recording of the
// show draws them. 1 while the show runs on, 0 once its loop has ended (the process then
// ends as the loop's end says; a show that ends itself ends it from inside its pass).
extern "C" EMSCRIPTEN_KEEPALIVE int velorin_web_run_to(double seconds, int framesPerSecond) {
    auto& state = display::pageDisplay();
    if (!state.pass || state.loopEnded || framesPerSecond <= 0) return 0;
    const uint64_t target = uint64_t(seconds * 1e9 + 0.5);
    for (;;) {
        const uint64_t t = state.nextFrame * 1000000000ull / uint64_t(framesPerSecond);
        if (t > target) return 1;
        setVirtualTime(t);
        state.nextFrame += 1;
        if (!state.pass()) {
            display::endLoop();
            return 0;
        }
    }
}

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
#include "platform/backend.h"
#include "platform/display.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/web/page.h"

#include <emscripten.h>

#include <deque>

namespace platform::display {
namespace {

struct DisplayState {
    bool fullscreenPending = false;  // changeDisplayMode succeeded; a Popup window takes it
    bool window = false;
    int context = 0;
    std::deque<Message> events;   // from the page
    LoopPass pass = nullptr;
    bool loopEnded = false;
    uint64_t nextFrame = 0;  // test mode: the index of the next pass on the virtual clock
};
// Never destroyed: the program closes its display from a static tear-down at exit.
DisplayState& displayState() {
    static DisplayState* created = new DisplayState;
    return *created;
}

bool testMode() {
    static const bool on = velorin_page_test_mode() != 0;
    return on;
}

// After the last pass the program would have ended the process itself (status 1).
void endLoop() {
    displayState().loopEnded = true;
    emscripten_cancel_main_loop();
    platform::endProcess(1);
}

void animationFrame() {
    // In test mode the test runs the passes, at the virtual times it asks for.
    if (testMode() || displayState().loopEnded || !displayState().pass) return;
    if (!displayState().pass()) endLoop();
}

}  // namespace

bool useOffscreenDriver() { return false; }

bool canShowWindows() { return velorin_page_can_show() != 0; }

std::string whyNoWindows() { return "the page has no canvas to draw on"; }

// The browser offers one full screen, at the screen's own mode: the canvas is scaled into
// it. It fails only where the page may not go full screen at all.
bool changeDisplayMode(int width, int height, int bitsPerPixel) {
    if (stepFails(Step::ChangeMode) || width <= 0 || height <= 0) return false;
    if (!velorin_page_enter_fullscreen()) return false;
    displayState().fullscreenPending = true;
    return true;
}

void restoreDisplayMode() {
    displayState().fullscreenPending = false;
    velorin_page_leave_fullscreen();
}

void showCursor(bool shown) { velorin_page_show_cursor(shown ? 1 : 0); }

bool createWindow(const char* title, int clientWidth, int clientHeight, WindowStyle style,
                  const PixelFormat& format) {
    if (stepFails(Step::CreateWindow) || displayState().window) return false;
    // The largest canvas browsers back with a drawing buffer.
    constexpr int largestSide = 16384;
    if (clientWidth <= 0 || clientHeight <= 0 || clientWidth > largestSide || clientHeight > largestSide)
        return false;
    const bool popup = style == WindowStyle::Popup && displayState().fullscreenPending;
    if (!velorin_page_create_window(title ? title : "", clientWidth, clientHeight, popup ? 1 : 0)) return false;
    displayState().window = true;
    return true;
}

bool destroyWindow() {
    if (stepFails(Step::DestroyWindow) || !displayState().window) return false;
    velorin_page_destroy_window();
    displayState().window = false;
    // Events of the old canvas must not reach the next one.
    displayState().events.clear();
    return true;
}

bool windowExists() { return displayState().window; }

bool createRenderingContext() {
    if (stepFails(Step::CreateContext) || !displayState().window || displayState().context) return false;
    displayState().context = velorin_page_create_context();
    return displayState().context != 0;
}

bool makeCurrent(bool current) {
    if (current) {
        if (stepFails(Step::MakeCurrent) || !displayState().context) return false;
        return velorin_page_make_current(displayState().context) != 0;
    }
    if (stepFails(Step::ReleaseCurrent)) return false;
    velorin_page_make_current(0);
    return true;
}

bool deleteRenderingContext() {
    if (stepFails(Step::DeleteContext) || !displayState().context) return false;
    velorin_page_delete_context(displayState().context);
    displayState().context = 0;
    return true;
}

void showWindow() {
    if (!displayState().window) return;
    velorin_page_show_window();
    // A desktop asks the focused window whether the screen saver may start; the page
    // asks once, as the window is shown.
    Message ask;
    ask.type = MessageType::SysCommand;
    ask.command = SystemCommand::ScreenSave;
    displayState().events.push_back(ask);
}

void setWindowTitle(const char* title) {
    if (displayState().window) velorin_page_set_title(title ? title : "");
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
    displayState().pass = pass;
    displayState().loopEnded = false;
    emscripten_set_main_loop(animationFrame, 0, 1);
}

bool peekMessage(Message& message) {
    std::deque<Message>& queue = !postedMessages().empty() ? postedMessages() : displayState().events;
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

// The page's events, in the order they happened.
extern "C" EMSCRIPTEN_KEEPALIVE void velorin_web_post_event(int type, int key, int width, int height, int minimised) {
    Message m;
    m.type = MessageType(type);
    m.key = uint32_t(key);
    m.width = width;
    m.height = height;
    m.minimised = minimised != 0;
    display::displayState().events.push_back(m);
}

// Test mode: runs the passes of frames index / framesPerSecond seconds, one after another
// on the virtual clock, up to the one at `seconds` (included), as a recording of the
// show draws them. 1 while the show runs on, 0 once its loop has ended (the process then
// ends as the loop's end says; a show that ends itself ends it from inside its pass).
extern "C" EMSCRIPTEN_KEEPALIVE int velorin_web_run_to(double seconds, int framesPerSecond) {
    auto& state = display::displayState();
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

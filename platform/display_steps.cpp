// The display steps that are alike on every back end: the steps a test makes fail, the
// queue of posted messages, and the plain window, which is made of the back end's steps
// alone. (Back ends without window classes, device contexts or pixel formats of their
// own take those steps from display_stand_ins.cpp.)
#include "platform/backend.h"

#include <array>
#include <cstddef>
#include <deque>

namespace platform::display {
namespace {
std::array<bool, size_t(Step::StepCount)> failing{};
}  // namespace

bool stepFails(Step step) { return failing[size_t(step)]; }

// Never destroyed: the program closes its display from a static tear-down at exit,
// which may run after this file's own statics would have been destroyed.
std::deque<Message>& postedMessages() {
    static std::deque<Message>* posted = new std::deque<Message>;
    return *posted;
}

void postMessage(const Message& message) { postedMessages().push_back(message); }

void postQuitMessage(int exitCode) {
    Message m;
    m.type = MessageType::Quit;
    m.exitCode = exitCode;
    postedMessages().push_back(m);
}

void setStepFailing(Step step, bool fails) { failing[size_t(step)] = fails; }

void clearStepFailures() { failing.fill(false); }

bool openPlainWindow(const char* title, int width, int height) {
    const PixelFormat format;
    if (!registerWindowClass("OpenGL") || !createWindow(title, width, height, WindowStyle::Windowed, format) ||
        !acquireDeviceContext() || !setPixelFormat(choosePixelFormat(format)) || !createRenderingContext() ||
        !makeCurrent(true))
        return false;
    showWindow();
    setSwapInterval(0);
    return true;
}

void closePlainWindow() {
    makeCurrent(false);
    deleteRenderingContext();
    releaseDeviceContext();
    destroyWindow();
    unregisterWindowClass("OpenGL");
}

}  // namespace platform::display

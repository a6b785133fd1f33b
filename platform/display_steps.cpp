// The display steps that are alike on every back end: the steps a test makes fail, the
// queue of posted messages, the window class, and the device context and pixel format,
// which stand only for the window here. No back end has window classes: registering
// asks whether windows can be shown at all (canShowWindows; the desktop's starts its
// video system for that) and records the name, so that closing can tell whether that
// class is registered. Each back end's window gets its visual (or its WebGL format) when
// it is made, so choosing a format confirms it, and setting one accepts only that one.
// The plain window is made of the back end's steps alone.
#include "platform/backend.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <deque>

namespace platform::display {
namespace {
std::array<bool, size_t(Step::StepCount)> failing{};
bool deviceContext = false;
const char* registeredClass = nullptr;  // the name the program registered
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

bool registerWindowClass(const char* name) {
    if (stepFails(Step::RegisterClass) || !name || !canShowWindows()) return false;
    registeredClass = name;
    return true;
}

bool unregisterWindowClass(const char* name) {
    if (stepFails(Step::UnregisterClass) || !registeredClass || !name || std::strcmp(registeredClass, name) != 0)
        return false;
    registeredClass = nullptr;
    return true;
}

bool acquireDeviceContext() {
    if (stepFails(Step::DeviceContext) || !windowExists()) return false;
    deviceContext = true;
    return true;
}

bool releaseDeviceContext() {
    if (stepFails(Step::ReleaseDeviceContext) || !deviceContext) return false;
    deviceContext = false;
    return true;
}

int choosePixelFormat(const PixelFormat&) {
    if (stepFails(Step::ChoosePixelFormat) || !deviceContext) return 0;
    return 1;  // the window's own format
}

bool setPixelFormat(int format) { return !stepFails(Step::SetPixelFormat) && deviceContext && format == 1; }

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

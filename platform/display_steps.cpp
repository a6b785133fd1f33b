// The display steps that are alike on every back end: the steps a test makes fail, the
// window class, and the device context and pixel format, which stand only for the window
// here. No back end has window classes: registering asks whether windows can be shown at
// all (canShowWindows; the desktop's starts its video system for that) and records the
// name, so that closing can tell whether that class is registered. Each back end's
// window gets its visual (or its WebGL format) when it is made, so choosing a format
// confirms it, and setting one accepts only that one.
#include "platform/backend.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace platform::display {
namespace {
std::array<bool, size_t(Step::StepCount)> failing{};
bool deviceContext = false;
const char* registeredClass = nullptr;  // the name the program registered
}  // namespace

bool stepFails(Step step) { return failing[size_t(step)]; }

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

}  // namespace platform::display

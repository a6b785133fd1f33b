// The window class, device context and pixel format for back ends that have none of
// their own (SDL, the page). Registering asks whether windows can be shown at all
// (canShowWindows; the desktop's starts its video system for that) and records the name,
// so that closing can tell whether that class is registered. The device context stands
// only for the window. Each such back end's window gets its visual (or its WebGL format)
// when it is made, so choosing a format confirms it, and setting one accepts only that one.
#include "platform/backend.h"

#include <cstring>

namespace platform::display {
namespace {
bool deviceContext = false;
const char* registeredClass = nullptr;  // the name the program registered
}  // namespace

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

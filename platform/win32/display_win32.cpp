// Display back end over the Windows user interface, GDI and WGL: the window class, the
// window, its own device context, the pixel format, the GL context, the display mode.
//
// Features: windowed and exclusive full-screen windows (ChangeDisplaySettings at exactly
// the asked mode), WGL_EXT_swap_control's swap interval where offered, the screen saver
// and monitor power-down refused while the program refuses them.
// Messages: the window procedure below turns the window's messages into the program's
// (platform/messages.h) in the order the system delivers them, those it sends during
// CreateWindowEx, ShowWindow and DestroyWindow included; peekMessage hands them out.
// All but the sizes sent while the window is made and shown: the program's window
// procedure would have had them at once, with no GL context current yet (during
// CreateWindowEx) or just before the opening sets its own projection (during
// ShowWindow), so that neither leaves a trace; queued, they would reach the program
// after that projection, and replace it with a size Windows fitted to the screen.
// System keys get the system's default handling in the window procedure itself (Alt+F4
// closes through WM_CLOSE), so defaultWindowProcedure has nothing left to do.
// Missing: more than one window.
#include "platform/backend.h"
#include "platform/display.h"
#include "platform/process.h"
#include "platform/win32/win32.h"

#include <GL/gl.h>

#include <cstring>

// windows.h names these as macros for its A and W functions; here they are the steps of
// platform/display.h, and the W functions are called by their own names.
#undef RegisterClass
#undef UnregisterClass
#undef CreateWindow
#include <string>

namespace platform::display {
namespace {

struct Win32Display {
    HINSTANCE instance = nullptr;
    std::wstring className;          // as registered
    bool modeChanged = false;        // the display runs in the mode changeDisplayMode set
    HWND window = nullptr;
    HDC deviceContext = nullptr;
    HGLRC context = nullptr;
    PIXELFORMATDESCRIPTOR format{};  // what choosePixelFormat asked for
    WindowProcedure procedure = nullptr;  // the program's, once it has dispatched a message
    bool makingWindow = false;       // inside CreateWindowEx or showWindow: sizes are dropped
};
// Never destroyed: the program closes its display from a static tear-down at exit,
// which may run after this file's own statics would have been destroyed.
Win32Display& state() {
    static Win32Display* created = new Win32Display;
    return *created;
}

void post(const Message& message) { postedMessages().push_back(message); }

Message messageOf(MessageType type) {
    Message m;
    m.type = type;
    return m;
}

LRESULT CALLBACK windowMessages(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SIZE: {
        if (state().makingWindow) return 0;
        Message m = messageOf(MessageType::Size);
        m.width = LOWORD(lParam);
        m.height = HIWORD(lParam);
        post(m);
        return 0;
    }
    case WM_ACTIVATE: {
        Message m = messageOf(MessageType::Activate);
        m.minimised = HIWORD(wParam) != 0;
        post(m);
        return 0;
    }
    case WM_CLOSE:  // the window stays: the program ends its loop and closes its display
        post(messageOf(MessageType::Close));
        return 0;
    case WM_KEYDOWN:
    case WM_KEYUP: {
        Message m = messageOf(message == WM_KEYDOWN ? MessageType::KeyDown : MessageType::KeyUp);
        m.key = uint32_t(wParam & 0xFF);
        post(m);
        return 0;
    }
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP: {
        Message m = messageOf(message == WM_SYSKEYDOWN ? MessageType::SysKeyDown : MessageType::SysKeyUp);
        m.key = uint32_t(wParam & 0xFF);
        post(m);
        break;  // and the system's handling
    }
    case WM_SYSCOMMAND: {
        const WPARAM command = wParam & 0xFFF0;
        if (command != SC_SCREENSAVE && command != SC_MONITORPOWER) break;
        // The system wants its answer now: the program's window procedure gives it.
        Message m = messageOf(MessageType::SysCommand);
        m.command = command == SC_SCREENSAVE ? SystemCommand::ScreenSave : SystemCommand::MonitorPower;
        if (state().procedure && state().procedure(m) == 0) return 0;  // refused
        break;
    }
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_ENDSESSION:
        // The session ends once this returns: the show ends here, through its tear-down,
        // which puts the desktop's mode back.
        if (wParam) {
            win32::requestEnding();
            endProcess(1);
        }
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

bool useOffscreenDriver() { return false; }

bool canShowWindows() { return GetDesktopWindow() != nullptr; }

std::string whyNoWindows() { return "there is no desktop"; }

bool registerWindowClass(const char* name) {
    if (stepFails(Step::RegisterClass) || !name) return false;
    Win32Display& s = state();
    s.instance = GetModuleHandleW(nullptr);
    const std::wstring className = win32::widen(name);
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
    windowClass.lpfnWndProc = windowMessages;
    windowClass.hInstance = s.instance;
    windowClass.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_WINLOGO));
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.lpszClassName = className.c_str();
    if (!RegisterClassW(&windowClass)) return false;
    s.className = className;
    return true;
}

bool unregisterWindowClass(const char* name) {
    if (stepFails(Step::UnregisterClass) || !name) return false;
    if (!UnregisterClassW(win32::widen(name).c_str(), GetModuleHandleW(nullptr))) return false;
    state().className.clear();
    return true;
}

bool changeDisplayMode(int width, int height, int bitsPerPixel) {
    if (stepFails(Step::ChangeMode)) return false;
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
    mode.dmPelsWidth = DWORD(width);
    mode.dmPelsHeight = DWORD(height);
    mode.dmBitsPerPel = DWORD(bitsPerPixel);
    if (ChangeDisplaySettingsW(&mode, CDS_FULLSCREEN) != DISP_CHANGE_SUCCESSFUL) return false;
    state().modeChanged = true;
    return true;
}

void restoreDisplayMode() {
    // No mode and no flags: the mode stored in the registry, the desktop's own.
    ChangeDisplaySettingsW(nullptr, 0);
    state().modeChanged = false;
}

void showCursor(bool shown) { ShowCursor(shown ? TRUE : FALSE); }

bool createWindow(const char* title, int clientWidth, int clientHeight, WindowStyle style, const PixelFormat&) {
    Win32Display& s = state();
    if (stepFails(Step::CreateWindow) || s.window || s.className.empty()) return false;
    // For a size of 0 (no settings) Windows would make a window of its smallest size,
    // with the show playing unseen in it: the step fails, as it does on other systems.
    if (clientWidth <= 0 || clientHeight <= 0) return false;
    const DWORD windowStyle = style == WindowStyle::Popup ? WS_POPUP : WS_OVERLAPPEDWINDOW;
    const DWORD extendedStyle = style == WindowStyle::Popup ? WS_EX_APPWINDOW : WS_EX_APPWINDOW | WS_EX_WINDOWEDGE;
    RECT outer{0, 0, clientWidth, clientHeight};
    AdjustWindowRectEx(&outer, windowStyle, FALSE, extendedStyle);
    s.makingWindow = true;
    s.window = CreateWindowExW(extendedStyle, s.className.c_str(), win32::widen(title).c_str(),
                               windowStyle | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, outer.right - outer.left,
                               outer.bottom - outer.top, nullptr, nullptr, s.instance, nullptr);
    s.makingWindow = false;
    return s.window != nullptr;
}

bool destroyWindow() {
    Win32Display& s = state();
    if (stepFails(Step::DestroyWindow) || !s.window) return false;
    if (!DestroyWindow(s.window)) return false;
    s.window = nullptr;
    return true;
}

bool windowExists() { return state().window != nullptr; }

bool acquireDeviceContext() {
    Win32Display& s = state();
    if (stepFails(Step::DeviceContext) || !s.window) return false;
    s.deviceContext = GetDC(s.window);
    return s.deviceContext != nullptr;
}

bool releaseDeviceContext() {
    Win32Display& s = state();
    if (stepFails(Step::ReleaseDeviceContext) || !s.deviceContext) return false;
    const bool released = ReleaseDC(s.window, s.deviceContext) == 1;
    s.deviceContext = nullptr;
    return released;
}

int choosePixelFormat(const PixelFormat& format) {
    Win32Display& s = state();
    if (stepFails(Step::ChoosePixelFormat) || !s.deviceContext) return 0;
    PIXELFORMATDESCRIPTOR& pfd = s.format;
    pfd = PIXELFORMATDESCRIPTOR{};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | (format.doubleBuffer ? PFD_DOUBLEBUFFER : 0);
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = BYTE(format.colourBits & 0xFF);
    pfd.cDepthBits = BYTE(format.depthBits);
    pfd.iLayerType = PFD_MAIN_PLANE;
    return ChoosePixelFormat(s.deviceContext, &pfd);
}

bool setPixelFormat(int format) {
    Win32Display& s = state();
    if (stepFails(Step::SetPixelFormat) || !s.deviceContext) return false;
    return SetPixelFormat(s.deviceContext, format, &s.format) != FALSE;
}

bool createRenderingContext() {
    Win32Display& s = state();
    if (stepFails(Step::CreateContext) || !s.deviceContext || s.context) return false;
    s.context = wglCreateContext(s.deviceContext);
    return s.context != nullptr;
}

bool makeCurrent(bool current) {
    Win32Display& s = state();
    if (current) {
        if (stepFails(Step::MakeCurrent) || !s.context) return false;
        return wglMakeCurrent(s.deviceContext, s.context) != FALSE;
    }
    if (stepFails(Step::ReleaseCurrent)) return false;
    return wglMakeCurrent(nullptr, nullptr) != FALSE;
}

bool deleteRenderingContext() {
    Win32Display& s = state();
    if (stepFails(Step::DeleteContext) || !s.context) return false;
    const bool deleted = wglDeleteContext(s.context) != FALSE;
    s.context = nullptr;
    return deleted;
}

void showWindow() {
    const HWND window = state().window;
    if (!window) return;
    state().makingWindow = true;
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    SetFocus(window);
    state().makingWindow = false;
}

void setWindowTitle(const char* title) {
    if (state().window) SetWindowTextW(state().window, win32::widen(title).c_str());
}

void setSwapInterval(int interval) {
    if (!state().context) return;
    // Offered as WGL_EXT_swap_control; the GL extension string names it too where the
    // WGL string is not to be had.
    using SwapInterval = BOOL(WINAPI*)(int);
    using WglExtensions = const char*(WINAPI*)();
    const char* extensions = nullptr;
    if (auto wglExtensions = reinterpret_cast<WglExtensions>(
            reinterpret_cast<void*>(wglGetProcAddress("wglGetExtensionsStringEXT"))))
        extensions = wglExtensions();
    if (!extensions) extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!extensions || !std::strstr(extensions, "WGL_EXT_swap_control")) return;
    if (auto swapInterval =
            reinterpret_cast<SwapInterval>(reinterpret_cast<void*>(wglGetProcAddress("wglSwapIntervalEXT"))))
        swapInterval(interval);
}

void present() {
    if (state().deviceContext) SwapBuffers(state().deviceContext);
}

bool desktopMode(int& width, int& height, int& bitsPerPixel) {
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    if (!EnumDisplaySettingsW(nullptr, ENUM_REGISTRY_SETTINGS, &mode)) return false;
    width = int(mode.dmPelsWidth);
    height = int(mode.dmPelsHeight);
    bitsPerPixel = int(mode.dmBitsPerPel);
    return true;
}

void runLoop(LoopPass pass) {
    while (pass()) {
    }
}

bool peekMessage(Message& message) {
    MSG native{};
    while (postedMessages().empty() && PeekMessageW(&native, nullptr, 0, 0, PM_REMOVE)) {
        if (native.message == WM_QUIT) {
            Message quit = messageOf(MessageType::Quit);
            quit.exitCode = int32_t(native.wParam);
            post(quit);
            break;
        }
        TranslateMessage(&native);
        DispatchMessageW(&native);
    }
    if (postedMessages().empty()) return false;
    message = postedMessages().front();
    postedMessages().pop_front();
    return true;
}

intptr_t defaultWindowProcedure(const Message& message) {
    // The window procedure has already given every message the system's own handling
    // where it needs it; a refused system command is answered there too.
    return message.type == MessageType::SysCommand ? 1 : 0;
}

intptr_t dispatchMessage(const Message& message, WindowProcedure procedure) {
    state().procedure = procedure;
    return procedure(message);
}

}  // namespace platform::display

namespace platform::win32 {
HWND displayWindow() { return display::state().window; }
}  // namespace platform::win32

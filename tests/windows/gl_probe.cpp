// Makes an OpenGL context the way the show does (a hidden window of its own, WGL) and
// prints the GL version and renderer it got, one to a line:
//   version <GL_VERSION>
//   renderer <GL_RENDERER>
// With --error it then calls glEnable with an enumerant no GL has, so that a test can see
// that its check for GL errors catches one. Exit status 0 when a context was made.
#include <windows.h>

#include <GL/gl.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    const bool makeError = argc > 1 && std::strcmp(argv[1], "--error") == 0;
    WNDCLASSW windowClass{};
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"gl_probe";
    if (!RegisterClassW(&windowClass)) return 1;
    HWND window = CreateWindowExW(0, L"gl_probe", L"gl_probe", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr,
                                  nullptr, windowClass.hInstance, nullptr);
    if (!window) return 1;
    HDC dc = GetDC(window);
    PIXELFORMATDESCRIPTOR format{};
    format.nSize = sizeof format;
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    format.cDepthBits = 16;
    const int chosen = ChoosePixelFormat(dc, &format);
    if (!chosen || !SetPixelFormat(dc, chosen, &format)) return 1;
    HGLRC context = wglCreateContext(dc);
    if (!context || !wglMakeCurrent(dc, context)) return 1;
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    std::printf("version %s\nrenderer %s\n", version ? version : "?", renderer ? renderer : "?");
    if (makeError) glEnable(0x7fff);
    glFinish();
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
    ReleaseDC(window, dc);
    DestroyWindow(window);
    return 0;
}

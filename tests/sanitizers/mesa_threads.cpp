// Mesa alone, through plain Xlib and GLX (no SDL), built with ThreadSanitizer: a window
// with a GL context, a few frames cleared, drawn and read back as the capture reads its
// frames, then the context and the window released. Mesa's software rasteriser
// (llvmpipe, in swrast_dri.so) draws on threads of its own and hands its work over with
// atomics that ThreadSanitizer does not see, as the library is not instrumented; the
// reports here (a mutex destroyed after a rasteriser thread locked it) are Mesa's alone.
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <vector>

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_DEPTH_SIZE, 16, None};
    XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), attributes);
    if (!visual) return 1;
    const int size = 320;
    Window root = RootWindow(display, visual->screen);
    XSetWindowAttributes windowAttributes{};
    windowAttributes.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
    Window window = XCreateWindow(display, root, 0, 0, size, size, 0, visual->depth, InputOutput, visual->visual,
                                  CWColormap, &windowAttributes);
    GLXContext context = glXCreateContext(display, visual, nullptr, True);
    glXMakeCurrent(display, window, context);
    std::printf("%s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));

    std::vector<unsigned char> pixels(size * size * 3);
    for (int frame = 0; frame < 10; ++frame) {
        glClearColor(0, 0, frame / 10.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glBegin(GL_TRIANGLES);
        glColor3f(1, 0, 0);
        glVertex2f(-1, -1);
        glVertex2f(1, -1);
        glVertex2f(0, 1);
        glEnd();
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, size, size, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    }
    std::printf("first pixel %d %d %d\n", pixels[0], pixels[1], pixels[2]);

    glXMakeCurrent(display, None, nullptr);
    glXDestroyContext(display, context);
    XDestroyWindow(display, window);
    XFreeColormap(display, windowAttributes.colormap);
    XFree(visual);
    XCloseDisplay(display);
    return 0;
}

// Mesa alone, through plain Xlib and GLX (no SDL): a window with a GL context, a
// texture, and one textured, coloured, lit triangle strip drawn in feedback mode, as the
// drawing tests read back what the effects send; then the texture, the context and the
// window are released. Any leak LeakSanitizer reports here is Mesa's (its software
// rasteriser, swrast_dri.so, which LIBGL_ALWAYS_SOFTWARE selects). The display
// connection stays open to the end, as in the tests: closing it unloads the driver,
// and the same leak is then reported from an unknown module instead of its file.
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
    Window root = RootWindow(display, visual->screen);
    XSetWindowAttributes windowAttributes{};
    windowAttributes.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
    Window window = XCreateWindow(display, root, 0, 0, 64, 64, 0, visual->depth, InputOutput, visual->visual,
                                  CWColormap, &windowAttributes);
    GLXContext context = glXCreateContext(display, visual, nullptr, True);
    glXMakeCurrent(display, window, context);
    std::printf("%s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));

    GLuint texture = 0;
    const unsigned char texels[4 * 4 * 3] = {255};
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 4, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);

    std::vector<GLfloat> feedback(4096);
    const GLenum kinds[] = {GL_2D, GL_3D_COLOR, GL_3D_COLOR_TEXTURE};
    for (GLenum kind : kinds) {
        glFeedbackBuffer(GLsizei(feedback.size()), kind, feedback.data());
        glRenderMode(GL_FEEDBACK);
        glBegin(GL_TRIANGLE_STRIP);
        glColor3f(1, 0, 0);
        glNormal3f(0, 0, 1);
        glTexCoord2f(0, 0);
        glVertex3f(-0.5f, -0.5f, 0);
        glTexCoord2f(1, 0);
        glVertex3f(0.5f, -0.5f, 0);
        glTexCoord2f(0, 1);
        glVertex3f(-0.5f, 0.5f, 0);
        glTexCoord2f(1, 1);
        glVertex3f(0.5f, 0.5f, 0);
        glEnd();
        std::printf("feedback values: %d\n", glRenderMode(GL_RENDER));
    }

    glDeleteTextures(1, &texture);
    glXMakeCurrent(display, None, nullptr);
    glXDestroyContext(display, context);
    XDestroyWindow(display, window);
    XFreeColormap(display, windowAttributes.colormap);
    XFree(visual);
    return 0;
}

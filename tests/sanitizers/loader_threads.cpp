// glibc's loader on two threads, built with ThreadSanitizer, with the libraries the show
// loads there and nothing of the show: one thread loads the ALSA library into the global
// scope (as the sound device's opening thread does) while the main thread creates a GL
// context through plain Xlib and GLX, which loads Mesa's driver; then the first thread
// loads and unloads ALSA's PulseAudio configuration module a few times (as SDL's ALSA
// driver does on its hotplug thread, through alsa-lib) while the main thread closes its
// display, which unloads Mesa's driver.
//
// The loader takes a lock of its own around every dlopen and dlclose, but inside ld.so,
// which is not instrumented: ThreadSanitizer sees the loader's allocations (through the
// malloc and free it intercepts) and not the lock that orders them. Nothing passes
// between the threads but an atomic step read with relaxed order, which orders nothing
// in ThreadSanitizer's eyes; it only makes the threads take turns, so that the reports
// come every run: one in dl_open_worker_begin, one in _dl_close_worker.
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

std::atomic<int> step{0};

void waitFor(int value) {
    while (step.load(std::memory_order_relaxed) != value) std::this_thread::yield();
}

void cycleAlsaModule() {
    for (int i = 0; i < 3; ++i) {
        void* module = dlopen("/usr/lib/x86_64-linux-gnu/alsa-lib/libasound_module_conf_pulse.so", RTLD_NOW);
        if (!module) {
            std::fprintf(stderr, "no ALSA PulseAudio module: %s\n", dlerror());
            return;
        }
        dlclose(module);
    }
}

}  // namespace

int main() {
    std::thread sound([] {
        void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
        if (!alsa) std::fprintf(stderr, "no libasound.so.2: %s\n", dlerror());
        step.store(1, std::memory_order_relaxed);
        waitFor(2);
        cycleAlsaModule();
        step.store(3, std::memory_order_relaxed);
        waitFor(4);
        cycleAlsaModule();
    });

    waitFor(1);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, None};
    XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), attributes);
    if (!visual) return 1;
    GLXContext context = glXCreateContext(display, visual, nullptr, True);
    glXMakeCurrent(display, RootWindow(display, visual->screen), context);
    std::printf("%s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    step.store(2, std::memory_order_relaxed);

    waitFor(3);
    glXMakeCurrent(display, None, nullptr);
    glXDestroyContext(display, context);
    XFree(visual);
    XCloseDisplay(display);
    step.store(4, std::memory_order_relaxed);
    sound.join();
    return 0;
}

// The sanitizer runtime alone (GCC 12's) with a library that has dynamic thread-local
// storage (tls_module.cpp, loaded with dlopen as Mesa's driver is): threads that touched
// it and are still running when the process exits make LeakSanitizer's tracer crash
// ("Tracer caught signal 11", "LeakSanitizer has encountered a fatal error"), with no
// leak anywhere.
//
// The runtime's __tls_get_addr interceptor takes a block whose address lies 16 bytes
// past a page boundary for one laid out by glibc 2.18 and older, and reads the two words
// before it as that block's start and size. Since glibc 2.25 the block comes from malloc
// and those words are AddressSanitizer's own chunk header; a thread's first small
// allocation often starts a page, so the range recorded is nonsense, and the tracer
// faults scanning it at the leak check. A thread that has ended is not scanned.
//
// Usage: dtls_threads LIBRARY THREADS [join]: with join, the threads end before exit
// and nothing is reported. With ASAN_OPTIONS=intercept_tls_get_addr=0 nothing is
// reported either: the blocks are then found through the C library's own pointers.
#include <dlfcn.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    void* library = dlopen(argv[1], RTLD_NOW);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    auto touch = reinterpret_cast<char* (*)()>(dlsym(library, "touch"));
    const int count = std::atoi(argv[2]);
    const bool join = argc > 3 && std::strcmp(argv[3], "join") == 0;

    std::mutex mutex;
    std::condition_variable changed;
    int touched = 0;
    bool ending = false;
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&] {
            touch();
            std::unique_lock<std::mutex> lock(mutex);
            ++touched;
            changed.notify_all();
            changed.wait(lock, [&] { return ending; });
        });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return touched == count; });
    }
    if (join) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ending = true;
        }
        changed.notify_all();
        for (std::thread& t : threads) t.join();
    } else {
        for (std::thread& t : threads) t.detach();
    }
    std::printf("%d threads touched the library's thread-local block; %s\n", count,
                join ? "all ended before exit" : "all still running at exit");
    std::exit(0);
}

// Message boxes over SDL2; standard error where no box can be shown.
//
// The box runs on a thread of its own while the calling thread waits for its answer, so
// that an ending signal can end the process while a box waits: nobody has to answer it
// first. Its window goes with the process.
#include "platform/dialogs.h"

#include "platform/posix/fork_guard.h"
#include "platform/process.h"
#include "platform/sdl/window_sdl.h"

#include <SDL.h>

#include <chrono>
#include <csignal>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::dialogs {
namespace {

// SDL shows a box on X11 from a child process it forks, and waits for it. A box still
// waiting when the program ends must go with it: the child would otherwise stay on the
// screen. The program has no other children, so every child is a box. Each is reaped
// here too: SDL's waiting thread may not get to it before the program has ended, and
// an orphan lingers as a process until the system's init gets round to it.
void endWaitingBoxes() {
    DIR* processes = opendir("/proc");
    if (!processes) return;
    const pid_t self = getpid();
    std::vector<pid_t> ended;
    while (const dirent* entry = readdir(processes)) {
        char path[300];
        std::snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
        std::FILE* stat = std::fopen(path, "r");
        if (!stat) continue;
        int pid = 0, parent = 0;
        char state = 0;
        // pid (name) state ppid ...: the name may hold spaces, so skip to its closing bracket.
        if (std::fscanf(stat, "%d (%*[^)]) %c %d", &pid, &state, &parent) == 3 && parent == self) {
            kill(pid_t(pid), SIGKILL);  // it shares the program's signal handlers: only this ends it
            ended.push_back(pid_t(pid));
        }
        std::fclose(stat);
    }
    closedir(processes);
    // Returns at once for a child SDL's thread has reaped first.
    for (pid_t pid : ended) waitpid(pid, nullptr, 0);
}
Responder responder = nullptr;

Answer answerWithoutDisplay(const char* text, const char* caption, Buttons buttons) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    return buttons == Buttons::YesNo ? Answer::No : Answer::Ok;
}
}  // namespace

Answer showMessageBox(const char* text, const char* caption, Icon icon, Buttons buttons, Owner owner) {
    if (responder) return responder(text, caption, icon, buttons);

    // SDL has no icon-less box; information is the plainest it offers.
    Uint32 flags = icon == Icon::Error     ? SDL_MESSAGEBOX_ERROR
                   : icon == Icon::Warning ? SDL_MESSAGEBOX_WARNING
                                           : SDL_MESSAGEBOX_INFORMATION;
    static const SDL_MessageBoxButtonData okButton[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "OK"}};
    static const SDL_MessageBoxButtonData yesNoButtons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 2, "No"}};
    SDL_MessageBoxData data{};
    data.flags = flags;
    // On X11 an owned box is transient for the window (WM_TRANSIENT_FOR): a window
    // manager keeps it above the window and with it.
    data.window = owner == Owner::DisplayWindow ? platform::display::displayWindow() : nullptr;
    data.title = caption;
    data.message = text;
    if (buttons == Buttons::YesNo) {
        data.numbuttons = 2;
        data.buttons = yesNoButtons;
    } else {
        data.numbuttons = 1;
        data.buttons = okButton;
    }
    // Shared with the box's thread, which may outlive this call when a signal ends the wait.
    struct Waiting {
        std::mutex mutex;
        std::condition_variable answered;
        bool done = false;
        bool shown = false;
        int pressed = -1;
        std::string title, message;
        SDL_MessageBoxData data{};
    };
    // SDL forks the box's process: the sound device's opening, which loads libraries on
    // a thread of its own, is held off while the box is up (posix/fork_guard.h).
    auto hold = std::make_shared<platform::posix::ForkHold>();
    auto waiting = std::make_shared<Waiting>();
    waiting->title = caption;
    waiting->message = text;
    waiting->data = data;
    waiting->data.title = waiting->title.c_str();
    waiting->data.message = waiting->message.c_str();
    std::thread([waiting, hold] {
        int pressed = -1;
        bool shown = SDL_ShowMessageBox(&waiting->data, &pressed) == 0;
        // An owned box comes only from the owner's own window system, which may have none
        // to offer (Wayland without zenity, a window of the off-screen driver) where an
        // unowned one still comes through another (X11 beside it).
        if (!shown && waiting->data.window) {
            waiting->data.window = nullptr;
            shown = SDL_ShowMessageBox(&waiting->data, &pressed) == 0;
        }
        std::lock_guard<std::mutex> lock(waiting->mutex);
        waiting->shown = shown;
        waiting->pressed = pressed;
        waiting->done = true;
        waiting->answered.notify_all();
    }).detach();
    {
        std::unique_lock<std::mutex> lock(waiting->mutex);
        // A signal handler cannot wake a condition variable: the wait looks at the flag
        // ten times a second instead.
        bool ended = false;
        while (!waiting->answered.wait_for(lock, std::chrono::milliseconds(100), [&] { return waiting->done; }))
            if (endingRequested() && !ended) {
                ended = true;  // a program that records endings gets on with waiting
                lock.unlock();
                std::fprintf(stderr, "%s: %s\n", caption, text);
                endWaitingBoxes();
                endProcess(1);
                lock.lock();
            }
    }
    if (!waiting->shown) return answerWithoutDisplay(text, caption, buttons);
    if (buttons == Buttons::YesNo) return waiting->pressed == 1 ? Answer::Yes : Answer::No;
    return Answer::Ok;
}

// A Linux program started from a menu has its standard error in the session's log,
// and from a terminal in the terminal: the line alone.
void showEndingLine(const char* line, const char*, Owner) {
    std::fprintf(stderr, "%s\n", line);
    std::fflush(stderr);
}

void setResponder(Responder r) { responder = r; }

}  // namespace platform::dialogs

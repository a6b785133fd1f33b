// The show's entry point and the static objects that bracket its life.
//
// The four objects below are constructed in this order before main runs (one
// translation unit, so their order is their order of definition) and torn down in the
// reverse order at every exit, std::exit from inside a frame included: the music stops
// first, then the display is released, then the settings file is closed. Every ending
// goes through platform::endProcess, which runs that tear-down (tearDown below) before
// any library's exit handler; the objects' destructors then find nothing left to do.
// An ending before the four objects exist (no data to show) has nothing to tear down.
#include "app/command_line.h"
#include "app/display_window.h"
#include "app/settings.h"
#include "app/show.h"
#include "app/show_folders.h"
#include "platform/dialogs.h"
#include "platform/display.h"
#include "platform/process.h"

#include <cstdio>

#include <string>

namespace {

// First of all: an ending signal (a user's kill, Ctrl-C, a logout) from here on ends the
// show, through the same tear-down as every other ending once there is one to run.
const bool signalsWatched = (platform::watchEndingSignals(), true);

// Before the readers open the settings file: `velorin --version` answers and ends here;
// otherwise the working folder is chosen and entered, and the settings file named. Where
// there is nothing to show, or nowhere to keep the settings, one line says so (in a box
// too where nobody would read the line alone) and the show ends before anything is
// opened or made.
std::string enterFolders() {
    answerVersionRequest();
    std::string problem;
    std::string path = enterShowFolders(problem);
    if (!problem.empty()) {
        platform::dialogs::showEndingLine(problem.c_str(), creationTitle);
        platform::endProcess(1);
    }
    return path;
}
const std::string settingsPath = enterFolders();
const ShowOptions options = showOptionsFromEnvironment();

SettingsReader viewStream(settingsPath.c_str(), 16);
SettingsReader settingsStream(settingsPath.c_str(), 12);

struct DisplayWindow {
    bool closed = false;
    void close() {
        if (closed) return;
        closed = true;
        closeDisplay();
    }
    ~DisplayWindow() { close(); }
} displayWindow;

struct AppLifetime {
    bool stopped = false;
    AppLifetime() {
        // One line for a settings file that is not read (both readers meet the same). The
        // show then has no window size, and the display's box says only that the window
        // could not be made: the line says why.
        if (!settingsStream.refusal().empty()) {
            const std::string line = "velorin: " + settingsPath + ": " + settingsStream.refusal() +
                                     "; no settings are read from it";
            platform::dialogs::showEndingLine(line.c_str(), creationTitle);
        }
        seedShow(options);
        readWindowSettings(settingsStream);
        displayState.fullscreen = settings.fullscreenSetting == 1;
    }
    void stop() {
        if (stopped) return;
        stopped = true;
        stopShow();
    }
    ~AppLifetime() { stop(); }
} appLifetime;

// The destructors' work in their order, run by every ending ahead of the exit handlers.
void tearDown() {
    appLifetime.stop();
    displayWindow.close();
    settingsStream.close();
    viewStream.close();
}

const bool tearDownNamed = (platform::setTearDown(tearDown), true);

}  // namespace

int main() {
    readViewSettings(viewStream);
    if (!platform::display::canShowWindows()) {
        std::fprintf(stderr, "velorin: there is no display to open a window on (%s); nothing was shown\n",
                     platform::display::whyNoWindows().c_str());
        displayWindow.closed = true;  // nothing was opened, so nothing is closed
        platform::endProcess(1);
    }
    startShowMusic(options);
    runDisplayLoop();
    platform::endProcess(1);
}

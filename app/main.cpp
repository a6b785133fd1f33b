// The show's entry point and the static objects that bracket its life.
//
// The four objects below are constructed in this order before main runs (one
// translation unit, so their order is their order of definition) and torn down in the
// reverse order at every exit, std::exit from inside a frame included: the music stops
// first, then the display is released, then the settings file is closed.
#include "app/command_line.h"
#include "app/display_window.h"
#include "app/settings.h"
#include "app/show.h"
#include "app/show_folders.h"

#include <string>

namespace {

// Before the readers open the settings file: `velorin --version` answers and ends here;
// otherwise the working folder is chosen and entered, and the settings file named.
const std::string settingsPath = (answerVersionRequest(), enterShowFolders());
const ShowOptions options = showOptionsFromEnvironment();

SettingsReader viewStream(settingsPath.c_str(), 16);
SettingsReader settingsStream(settingsPath.c_str(), 12);

struct DisplayWindow {
    ~DisplayWindow() { closeDisplay(); }
} displayWindow;

struct AppLifetime {
    AppLifetime() {
        seedShow(options);
        readWindowSettings(settingsStream);
        displayState.fullscreen = settings.fullscreenSetting == 1;
    }
    ~AppLifetime() { stopShow(); }
} appLifetime;

}  // namespace

int main() {
    readViewSettings(viewStream);
    startShowMusic(options);
    runDisplayLoop();
    return 1;
}

// The show's entry point and the static objects that bracket its life.
//
// The four objects below are constructed in this order before main runs (one
// translation unit, so their order is their order of definition) and torn down in the
// reverse order at every exit, std::exit from inside a frame included: the music stops
// first, then the display is released, then the settings file is closed.
#include "app/display_window.h"
#include "app/settings.h"
#include "app/show.h"

namespace {

const ShowOptions options = showOptionsFromEnvironment();

SettingsReader viewStream(settingsFile, 16);
SettingsReader settingsStream(settingsFile, 12);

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

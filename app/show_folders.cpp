#include "app/show_folders.h"

#include "app/settings.h"
#include "app/version.h"
#include "platform/files.h"
#include "platform/program.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Writes the first-run settings unless the file is already there: a file the user has
// emptied or edited is theirs. Every failure leaves the reading to the readers.
void writeFirstRunSettings(const fs::path& file) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    const std::u8string name = file.u8string();
    platform::writeNewFile(reinterpret_cast<const char*>(name.c_str()), firstRunSettings);
}

}  // namespace

bool holdsShowData(const std::string& folder) {
    std::error_code ec;
    const fs::path base = folder.empty() ? fs::path(".") : fs::path(folder);
    return fs::is_regular_file(base / "velorin.mp3", ec) && fs::is_directory(base / "imagenes", ec);
}

std::string installedDataFolder(const std::string& programPath) {
    if (programPath.empty()) return {};
    const fs::path folder = (fs::path(programPath).parent_path() / installedDataFromPrograms).lexically_normal();
    return holdsShowData(folder.string()) ? folder.string() : std::string();
}

bool enterDataFolder(const std::string& programPath) {
    if (holdsShowData(".")) return true;
    const std::string installed = installedDataFolder(programPath);
    std::error_code ec;
    if (installed.empty()) return false;
    fs::current_path(installed, ec);
    return !ec;
}

bool enterDataFolder() { return enterDataFolder(platform::executablePath()); }

std::string enterShowFolders(const std::string& programPath) {
    if (holdsShowData(".")) return settingsFile;
    const std::string installed = installedDataFolder(programPath);
    const std::string configFolder = platform::userConfigFolder();
    // Without a home for the settings the installed show could only read the installed
    // folder's own, which must not be made there: it runs as where it was started.
    std::error_code ec;
    if (installed.empty() || configFolder.empty()) return settingsFile;
    fs::current_path(installed, ec);
    if (ec) return settingsFile;
    const fs::path userSettings = fs::path(configFolder) / "velorin" / settingsFile;
    writeFirstRunSettings(userSettings);
    return userSettings.string();
}

std::string enterShowFolders() { return enterShowFolders(platform::executablePath()); }

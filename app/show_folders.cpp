#include "app/show_folders.h"

#include "app/settings.h"
#include "app/version.h"
#include "platform/files.h"
#include "platform/program.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Paths are UTF-8 in the program. std::filesystem takes a char string in the system's
// narrow encoding, which on Windows is the ANSI code page, not UTF-8: a folder named in
// any other script would be mangled there. char8_t strings are UTF-8 everywhere.
fs::path pathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string textOf(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Writes the first-run settings unless the file is already there: a file the user has
// emptied or edited is theirs. "" when the file is there now, else why it is not.
std::string writeFirstRunSettings(const fs::path& file) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    return platform::writeNewFile(textOf(file).c_str(), firstRunSettings);
}

}  // namespace

bool holdsShowData(const std::string& folder) {
    std::error_code ec;
    const fs::path base = folder.empty() ? fs::path(".") : pathOf(folder);
    // Any file under the music's name counts: one that cannot be played is the music
    // reader's to refuse, with a line that names it.
    const fs::path music = base / "velorin.mp3";
    return fs::exists(music, ec) && !fs::is_directory(music, ec) && fs::is_directory(base / "imagenes", ec);
}

namespace {

// What of the show's data a folder lacks, as the words after "<folder> holds": what is
// there first, then what is missing or is not what it should be.
std::string whatTheFolderHolds(const fs::path& base) {
    std::error_code ec;
    const fs::path music = base / "velorin.mp3";
    const fs::path pictures = base / "imagenes";
    const bool musicThere = fs::exists(music, ec);
    const bool musicIsFolder = musicThere && fs::is_directory(music, ec);
    const bool picturesThere = fs::exists(pictures, ec);
    const bool picturesAreFolder = picturesThere && fs::is_directory(pictures, ec);
    if (!musicThere && !picturesThere) return "no velorin.mp3 and imagenes/";
    std::string held, lacking;
    const auto add = [](std::string& list, const std::string& item) { list += (list.empty() ? "" : " and ") + item; };
    if (musicThere && !musicIsFolder) add(held, "velorin.mp3");
    if (picturesAreFolder) add(held, "imagenes/");
    if (!musicThere) add(lacking, "no velorin.mp3");
    else if (musicIsFolder) add(lacking, "velorin.mp3 only as a folder");
    if (!picturesThere) add(lacking, "no imagenes/");
    else if (!picturesAreFolder) add(lacking, "imagenes only as a file, not a folder");
    return held.empty() ? lacking : held + " but " + lacking;
}

}  // namespace

std::string installedDataFolder(const std::string& programPath) {
    if (programPath.empty()) return {};
    const std::string folder = textOf((pathOf(programPath).parent_path() / installedDataFromPrograms).lexically_normal());
    return holdsShowData(folder) ? folder : std::string();
}

bool enterDataFolder(const std::string& programPath) {
    if (holdsShowData(".")) return true;
    const std::string installed = installedDataFolder(programPath);
    std::error_code ec;
    if (installed.empty()) return false;
    fs::current_path(pathOf(installed), ec);
    return !ec;
}

bool enterDataFolder() { return enterDataFolder(platform::executablePath()); }

std::string enterShowFolders(const std::string& programPath, std::string& problem) {
    problem.clear();
    if (holdsShowData(".")) return settingsFile;
    const std::string installed = installedDataFolder(programPath);
    std::error_code ec;
    if (installed.empty()) {
        const fs::path here = fs::current_path(ec);
        const std::string beside =
            programPath.empty()
                ? std::string("the program's own folder is not known")
                : "there is none installed in " +
                      textOf((pathOf(programPath).parent_path() / installedDataFromPrograms).lexically_normal());
        problem = "velorin: no data for the show: " + textOf(here) + " holds " + whatTheFolderHolds(".") + ", and " +
                  beside + "; start it in a folder that holds velorin.mp3 and imagenes/";
        return {};
    }
    const std::string configFolder = platform::userConfigFolder();
    if (configFolder.empty()) {
        problem = std::string("velorin: no folder for the settings: ") + platform::noConfigFolderReason();
        return {};
    }
    fs::current_path(pathOf(installed), ec);
    if (ec) {
        problem = "velorin: the data folder " + installed + " cannot be entered (" + ec.message() + ")";
        return {};
    }
    const fs::path userSettings = pathOf(configFolder) / "velorin" / settingsFile;
    const std::string why = writeFirstRunSettings(userSettings);
    if (!why.empty()) {
        problem = "velorin: the settings folder " + textOf(userSettings.parent_path()) +
                  " cannot be written: " + textOf(userSettings) + " cannot be made (" + why + ")";
        return {};
    }
    return textOf(userSettings);
}

std::string enterShowFolders(std::string& problem) { return enterShowFolders(platform::executablePath(), problem); }

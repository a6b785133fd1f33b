// Which folder the show runs in and which settings file it reads: started in a data
// folder, anywhere with an installation beside the program, or with neither.
#include "app/settings.h"
#include "app/show_folders.h"
#include "app/version.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// These tests check how the start folder, the program's path and the environment together decide
// the show's working folder and settings file. The fixture builds a scratch tree for each test,
// points HOME into it and starts in an empty folder. Tests add data folders or settings, call the
// folder functions, then look at the returned path, the current folder and what is on disk. The
// current folder and the environment belong to the whole process, and a successful call may move
// the folder, so loops go back to a known start before each case.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    // A file that can't be opened inserts nothing, so a missing file reads as an empty string,
    // just like an empty one.
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& path, const std::string& content) {
    // An output stream doesn't create folders, so missing parents are made first. The stream on
    // the next line is a temporary that closes at the end of its statement, so the content is on
    // disk before the caller goes on.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

void makeDataFolder(const fs::path& folder) {
    // The text "music" is no real MP3, which is enough because the tests depend on the entries'
    // names and kinds, not on playable content.
    writeFile(folder / "velorin.mp3", "music");
    fs::create_directories(folder / "imagenes");
}

// A scratch tree per test: an installation under prefix/, a home, a folder to start in.
// The current folder and the environment are put back afterwards.
class ShowFolders : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time apart, and the test's name
        // separates the tests within one of them.
        root = fs::temp_directory_path() /
               ("velorin-folders-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "elsewhere");
        fs::create_directories(root / "home");
        // This has to be taken before the move into elsewhere below, or TearDown would return to a
        // folder it is about to delete.
        startFolder = fs::current_path();
        saveVariable("HOME", savedHome);
        saveVariable("XDG_CONFIG_HOME", savedConfigHome);
        setenv("HOME", (root / "home").c_str(), 1);
        // With the variable left set, a value from the developer's own session could send settings
        // outside the scratch home.
        unsetenv("XDG_CONFIG_HOME");
        fs::current_path(root / "elsewhere");
    }
    void TearDown() override {
        // Leaving the scratch tree comes before deleting it, otherwise the process would stand in
        // a removed folder and the next SetUp couldn't read its current folder.
        fs::current_path(startFolder);
        restoreVariable("HOME", savedHome);
        restoreVariable("XDG_CONFIG_HOME", savedConfigHome);
        fs::remove_all(root);
    }

    // The program "installed" at prefix/bin/velorin, with its data where it belongs.
    std::string install() {
        makeDataFolder(installedData());
        // Only the path is made up here: neither bin/ nor the program file is created, so finding
        // the data must not depend on their existing.
        return (root / "prefix" / "bin" / "velorin").string();
    }
    // prefix/share/velorin under the usual layout.
    fs::path installedData() const {
        // Normalising works on the text alone, which suits a bin/ that doesn't exist:
        // prefix/bin/../share/velorin becomes prefix/share/velorin.
        return (root / "prefix" / "bin" / installedDataFromPrograms).lexically_normal();
    }
    fs::path here() const { return fs::current_path(); }

    fs::path root, startFolder;

private:
    static void saveVariable(const char* name, std::optional<std::string>& saved) {
        const char* value = std::getenv(name);
        // An empty optional records a variable that was not set, as distinct from one set to an
        // empty string. The value is copied because a later setenv may invalidate the pointer from
        // getenv.
        saved = value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void restoreVariable(const char* name, const std::optional<std::string>& saved) {
        if (saved) setenv(name, saved->c_str(), 1);
        else unsetenv(name);
    }
    std::optional<std::string> savedHome, savedConfigHome;
};

// The settings file's path where the show can start; the test fails on any problem.
std::string settingsFileFor(const std::string& program) {
    std::string problem;
    std::string path = enterShowFolders(program, problem);
    // This check doesn't stop the test, so the path is still returned and the caller's own
    // comparisons run too.
    EXPECT_EQ(problem, "");
    return path;
}

TEST_F(ShowFolders, AFolderHoldsTheDataOnlyWithBothMusicAndPictures) {
    struct Case {
        const char* name;
        bool music, pictures, picturesIsFile, expected;
    };
    const Case cases[] = {
        {"music and pictures", true, true, false, true},
        {"music that is not a regular file, and pictures", false, true, false, true},
        {"music only", true, false, false, false},
        {"pictures only", false, true, false, false},
        {"imagenes is a file", true, false, true, false},
        {"empty", false, false, false, false},
    };
    for (const Case& c : cases) {
        // Case names double as folder names, so they must differ, or one case would inherit
        // another's files.
        const fs::path folder = root / c.name;
        fs::create_directories(folder);
        if (c.music) writeFile(folder / "velorin.mp3", "music");
        // Only the second row passes this condition. "pictures only" has the same music and
        // pictures flags but expects false, so it gets no velorin.mp3. The link leads to a device,
        // showing that music needn't be a regular file.
        if (!c.music && c.pictures && c.expected) fs::create_symlink("/dev/null", folder / "velorin.mp3");
        if (c.pictures) fs::create_directories(folder / "imagenes");
        if (c.picturesIsFile) writeFile(folder / "imagenes", "");
        EXPECT_EQ(holdsShowData(folder.string()), c.expected) << c.name;
    }
}

TEST_F(ShowFolders, InADataFolderTheShowStaysAndReadsItsConfigIni) {
    const std::string program = install();
    makeDataFolder(root / "copy");
    fs::current_path(root / "copy");

    // An installation exists as well, so this shows that the start folder wins over it. The path
    // is relative and holds only while the current folder stays the same.
    EXPECT_EQ(settingsFileFor(program), "config.ini");
    EXPECT_EQ(here(), root / "copy");
    EXPECT_FALSE(fs::exists(root / "home" / ".config")) << "a data folder's show must not touch the home";
    EXPECT_FALSE(fs::exists(root / "copy" / "config.ini")) << "the readers create it, not the folder choice";
}

TEST_F(ShowFolders, ElsewhereTheInstalledShowRunsInItsDataWithFirstRunSettingsInTheHome) {
    const std::string program = install();

    const std::string settingsPath = settingsFileFor(program);

    EXPECT_EQ(here(), installedData());
    const fs::path expected = root / "home" / ".config" / "velorin" / "config.ini";
    EXPECT_EQ(settingsPath, expected.string());
    EXPECT_EQ(readFile(expected), firstRunSettings);

    // What the readers make of it: a 640 x 480 window in 32-bit colour.
    settings = Settings{-7, -7, -7, -7, -7, -7};
    // The -7 values assigned just above make any field the readers fail to fill show up in the
    // checks below.
    SettingsReader view(settingsPath.c_str(), 16);
    SettingsReader window(settingsPath.c_str(), 12);
    readWindowSettings(window);
    readViewSettings(view);
    EXPECT_EQ(settings.windowHeight, 480);
    EXPECT_EQ(settings.windowWidth, 640);
    EXPECT_EQ(settings.colourBits, 32);
    EXPECT_EQ(settings.fullscreenSetting, 0);
    EXPECT_EQ(settings.viewHeight, 480);
    EXPECT_EQ(settings.viewWidth, 640);
}

TEST_F(ShowFolders, TheUsersOwnSettingsAreNeverOverwritten) {
    const std::string program = install();
    // The empty string stands for a settings file that exists with no content: it still counts as
    // the user's and must not be filled with the first-run text.
    for (const std::string& content : {std::string("alto 600\nancho 800\nbits 16\npantalla 1\n"), std::string()}) {
        const fs::path file = root / "home" / ".config" / "velorin" / "config.ini";
        writeFile(file, content);
        // The previous pass ended in the installed data. Starting from there would count as
        // starting in a data folder and give the relative config.ini instead.
        fs::current_path(root / "elsewhere");
        EXPECT_EQ(settingsFileFor(program), file.string());
        EXPECT_EQ(readFile(file), content) << "settings of " << content.size() << " bytes";
    }
}

TEST_F(ShowFolders, TheConfigFolderFollowsXdgConfigHomeWhenItIsAbsolute) {
    const std::string program = install();
    struct Case {
        const char* name;
        std::optional<std::string> configHome;
        fs::path expected;
    };
    const Case cases[] = {
        {"absolute", (root / "xdg").string(), root / "xdg" / "velorin" / "config.ini"},
        {"relative, so ignored", std::string("relative/xdg"), root / "home" / ".config" / "velorin" / "config.ini"},
        {"empty, so ignored", std::string(), root / "home" / ".config" / "velorin" / "config.ini"},
    };
    for (const Case& c : cases) {
        // Removing the earlier case's settings makes each case that falls back to the home write
        // its first-run file anew.
        fs::remove_all(root / "home" / ".config");
        fs::current_path(root / "elsewhere");
        // Each row holds a value, so the optional is dereferenced unchecked; a row for an unset
        // variable would need unsetenv here.
        setenv("XDG_CONFIG_HOME", c.configHome->c_str(), 1);
        EXPECT_EQ(settingsFileFor(program), c.expected.string()) << c.name;
        EXPECT_EQ(readFile(c.expected), firstRunSettings) << c.name;
        EXPECT_FALSE(fs::exists(root / "elsewhere" / "relative")) << c.name;
    }
}

TEST_F(ShowFolders, WithNeitherTheShowSaysWhereItLookedAndMakesNothing) {
    // The program's folder has no installation beside it, as in a build tree.
    const std::string program = (root / "build" / "velorin").string();
    fs::create_directories(root / "build");

    std::string problem;
    EXPECT_EQ(enterShowFolders(program, problem), "");
    EXPECT_NE(problem.find((root / "elsewhere").string() + " holds no velorin.mp3 and imagenes/"), std::string::npos)
        << problem;
    // The program's path is build/velorin under root, so the folder looked for beside it is
    // root/share/velorin, and the message must name it.
    EXPECT_NE(problem.find("none installed in " + (root / "share" / "velorin").string()), std::string::npos) << problem;
    EXPECT_EQ(problem.find('\n'), std::string::npos) << "one line";
    EXPECT_EQ(here(), root / "elsewhere");
    EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
    EXPECT_FALSE(fs::exists(root / "home" / ".config"));
    EXPECT_EQ(installedDataFolder(program), "");

    // An empty path gives no folder to look beside, so the message has to say that instead of
    // naming an installation.
    EXPECT_EQ(enterShowFolders("", problem), "") << "a program that does not know its own path";
    EXPECT_NE(problem.find("the program's own folder is not known"), std::string::npos) << problem;
    EXPECT_EQ(here(), root / "elsewhere");
}

TEST_F(ShowFolders, TheLineNamesWhatTheFolderLacks) {
    const std::string program = (root / "build" / "velorin").string();
    fs::create_directories(root / "build");
    const struct {
        const char* name;
        bool musicFile, musicFolder, picturesFolder, picturesFile;
        const char* holds;
    } cases[] = {
        {"pictures, music as a folder", false, true, true, false, "holds imagenes/ but velorin.mp3 only as a folder"},
        {"pictures alone", false, false, true, false, "holds imagenes/ but no velorin.mp3"},
        {"music alone", true, false, false, false, "holds velorin.mp3 but no imagenes/"},
        {"music, pictures as a file", true, false, false, true,
         "holds velorin.mp3 but imagenes only as a file, not a folder"},
        {"music as a folder alone", false, true, false, false, "holds velorin.mp3 only as a folder and no imagenes/"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = root / ("case" + std::to_string(++n));
        fs::create_directories(folder);
        if (c.musicFile) writeFile(folder / "velorin.mp3", "music");
        if (c.musicFolder) fs::create_directories(folder / "velorin.mp3");
        if (c.picturesFolder) fs::create_directories(folder / "imagenes");
        if (c.picturesFile) writeFile(folder / "imagenes", "pictures");
        fs::current_path(folder);
        std::string problem;
        EXPECT_EQ(enterShowFolders(program, problem), "");
        // The folder in front and ", and" behind pin the whole phrase, so a longer or different
        // description of what is lacking can't match by accident.
        EXPECT_NE(problem.find(folder.string() + " " + c.holds + ", and"), std::string::npos) << problem;
        EXPECT_EQ(here(), folder);
    }
}

TEST_F(ShowFolders, ASettingsFolderThatCannotBeWrittenIsNamed) {
    const std::string program = install();
    const fs::path folder = root / "home" / ".config" / "velorin";
    struct Case {
        const char* name;
        bool fileInItsPlace;  // else a folder without write permission (root writes anyway)
        const char* why;
    };
    const Case cases[] = {
        {"a file where the folder belongs", true, "Not a directory"},
        {"a folder without write permission", false, "Permission denied"},
    };
    for (const Case& c : cases) {
        fs::remove_all(root / "home" / ".config");
        fs::current_path(root / "elsewhere");
        if (c.fileInItsPlace) {
            // An empty file takes the settings folder's own name, so nothing can be created
            // beneath it.
            writeFile(folder, "");
        } else {
            // Root ignores the permission bits, so the call would succeed and the expected failure
            // would never come.
            if (geteuid() == 0) continue;
            fs::create_directories(folder);
            // Read and execute still allow the folder to be listed and entered, but creating
            // config.ini in it is refused.
            fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        }
        std::string problem;
        EXPECT_EQ(enterShowFolders(program, problem), "") << c.name;
        // Write permission returns right after the call, so cleanup can delete whatever the folder
        // holds.
        if (!c.fileInItsPlace) fs::permissions(folder, fs::perms::owner_all);
        EXPECT_NE(problem.find("the settings folder " + folder.string() + " cannot be written"), std::string::npos)
            << c.name << ": " << problem;
        EXPECT_NE(problem.find(c.why), std::string::npos) << c.name << ": " << problem;
        EXPECT_FALSE(fs::is_directory(folder) && fs::exists(folder / "config.ini")) << c.name;
    }
}

TEST_F(ShowFolders, TheCaptureEntersTheInstalledDataUnlessItStartsInData) {
    const std::string program = install();
    EXPECT_EQ(installedDataFolder(program), installedData().string());

    EXPECT_TRUE(enterDataFolder(program));
    EXPECT_EQ(here(), installedData());

    makeDataFolder(root / "copy");
    fs::current_path(root / "copy");
    EXPECT_TRUE(enterDataFolder(program));
    EXPECT_EQ(here(), root / "copy");

    fs::current_path(root / "elsewhere");
    // No data lies beside build/, so the call returns false and must leave the current folder
    // alone.
    EXPECT_FALSE(enterDataFolder((root / "build" / "velorin-capture").string()));
    EXPECT_EQ(here(), root / "elsewhere");
    EXPECT_FALSE(fs::exists(root / "home" / ".config")) << "the capture keeps no settings";
}

}  // namespace

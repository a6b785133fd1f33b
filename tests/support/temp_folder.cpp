#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace {

struct Folders {
    std::string test;     // the running test's, until it ends
    pid_t testMaker = 0;  // the process that made it
    std::string program;  // made outside any test, until the program ends
    bool listening = false;
};
Folders folders;

void removeOrKeep(std::string& folder, bool failed) {
    if (folder.empty()) return;
    if (failed) {
        std::printf("Files of the failed test are kept in %s\n", folder.c_str());
    } else {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    folder.clear();
}

class FolderRemover : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& test) override { removeOrKeep(folders.test, test.result()->Failed()); }
    void OnTestProgramEnd(const ::testing::UnitTest& run) override { removeOrKeep(folders.program, run.Failed()); }
};

// A process that ends inside a test never sees the test end: a death test's child, which
// runs the test again in a process of its own. It removes the folder it made itself; a
// child that was forked mid-test leaves its parent's folder to the parent.
void removeUnendedTestFolder() {
    if (!folders.test.empty() && folders.testMaker == getpid()) {
        std::error_code ignored;
        std::filesystem::remove_all(folders.test, ignored);
    }
}

std::string makeFolder(const ::testing::TestInfo* test) {
    std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "program";
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') c = '_';
    if (name.size() > 80) name.resize(80);
    std::string pattern = ::testing::TempDir() + "velorin-" + name + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {
        ADD_FAILURE() << "cannot make a temporary folder like " << pattern;
        return "";
    }
    return std::string(buffer.data()) + "/";
}

}  // namespace

std::string testTempFolder() {
    if (!folders.listening) {
        // Added while no event is being reported, so it sees the end of the running test.
        ::testing::UnitTest::GetInstance()->listeners().Append(new FolderRemover);
        std::atexit(removeUnendedTestFolder);
        folders.listening = true;
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!test) {
        if (folders.program.empty()) folders.program = makeFolder(nullptr);
        return folders.program;
    }
    if (folders.test.empty()) {
        folders.test = makeFolder(test);
        folders.testMaker = getpid();
    }
    return folders.test;
}

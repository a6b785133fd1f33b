// A page's program has no file of its own and no command line; its data is the page's
// file system, where it starts, and its settings live beside that data.
#include "platform/program.h"

namespace platform {

std::string executablePath() { return {}; }

std::vector<std::string> commandLine() { return {}; }

std::string userConfigFolder() { return {}; }

const char* noConfigFolderReason() { return "a page keeps none"; }

}  // namespace platform

// platform/program.h: what the running program knows about itself and its user.
//
// Glossary
//   executable path   the absolute path of the running program's file, symbolic links
//                     resolved; an installed program finds its data beside it.
//   command line      the arguments the program was started with, its own name left out.
//                     Readable before main runs, when static objects are constructed.
//   config folder     the folder where the user's programs keep their settings:
//                     $XDG_CONFIG_HOME when it is set to an absolute path, otherwise
//                     ~/.config.
//
// Back ends: linux/program_linux.cpp (/proc/self), win32/program_win32.cpp (the module's
// file name, %APPDATA%), web/program_web.cpp. None of these calls has side effects;
// each answers empty when the system does not tell.
#pragma once
#include <string>
#include <vector>

namespace platform {

std::string executablePath();           // at start-up, to find the installed data; "" when unknown
std::vector<std::string> commandLine();  // at start-up, before main; empty when unknown or none
std::string userConfigFolder();         // at start-up, to find the settings; "" when no home is known
const char* noConfigFolderReason();     // why userConfigFolder answered "", in words for the user

}  // namespace platform

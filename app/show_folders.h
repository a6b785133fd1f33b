// app/show_folders.h: which folder the show runs in, and which settings file it reads.
//
// Glossary
//   data folder        a folder that holds the music (velorin.mp3) and the pictures
//                      (imagenes/): the source tree's data/, any copy of it, or the
//                      installed data folder.
//   installed data     the data folder of an installation, found from the running
//   folder             program's own path (<program's folder>/../share/velorin under
//                      the usual layout), so that any install prefix works.
//   working folder     the folder the show runs in; it names every file it opens
//                      relative to it.
//   settings file      the config.ini that the two settings readers open.
//
// Started in a data folder, the show runs there and its settings file is config.ini
// there (created empty when missing, by the readers). Started anywhere else, it runs in
// the installed data folder and keeps its settings in <config folder>/velorin/config.ini;
// when that file is missing it is written with a 640 x 480 window (see firstRunSettings),
// so that an installed show opens a window on its first run. With neither, the show
// cannot start: it says where it looked, and nothing is made anywhere.
#pragma once
#include <string>

// What an installed show's first run writes: the same four pairs as the source tree's
// data/config.ini, a 640 x 480 window in 32-bit colour, which fits any screen.
inline constexpr const char* firstRunSettings = "alto 480\nancho 640\nbits 32\npantalla 0\n";

bool holdsShowData(const std::string& folder);  // velorin.mp3 and imagenes/ are both there

// The installed data folder of the program at programPath; "" when there is none.
std::string installedDataFolder(const std::string& programPath);

// At start-up, before the settings file is opened: chooses and enters the working folder
// and returns the settings file's path ("config.ini" in a data folder, else absolute).
// Makes the settings folder and file when they are missing. When the show cannot start
// (no data folder here nor installed, no config folder known, an installed data folder
// that cannot be entered, a settings file that cannot be made), it returns "" and
// `problem` holds the one line that says so; otherwise `problem` is "".
std::string enterShowFolders(std::string& problem);
std::string enterShowFolders(const std::string& programPath, std::string& problem);  // tests name the program

// At the capture's start-up when it is not given a data folder: enters the installed data
// folder unless the current folder is a data folder. False when it found neither; the
// current folder then stays.
bool enterDataFolder();
bool enterDataFolder(const std::string& programPath);

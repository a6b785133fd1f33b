// app/command_line.h: the show's one command-line argument.
//
// The show takes no arguments and ignores any it is given, except `--version` as the
// first, which prints "velorin <version>" and ends the process with status 0 before
// any other start-up work: no folder is entered and no settings file opened or made.
#pragma once

// Called first in static construction; returns only when the version was not asked for.
void answerVersionRequest();

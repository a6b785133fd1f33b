// The MP3 reader is declared for every back end in platform/mp3_reader.h.
#pragma once
#include "platform/mp3_reader.h"

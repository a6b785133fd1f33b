// fontconfig alone: the match the show makes for its system font ("Arial", bold), with
// every pattern it hands out destroyed. Like the show, it leaves the configuration
// loaded for the rest of the process; LeakSanitizer then reports part of it, allocated
// while fontconfig parses its configuration files, as lost. With --fini the library is
// shut down too (FcFini) and nothing is reported: the memory is fontconfig's own.
#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (!FcInit()) return 1;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("Arial"));
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_BOLD);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* file = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) std::printf("%s\n", file);
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    if (argc > 1 && std::strcmp(argv[1], "--fini") == 0) FcFini();
    return 0;
}

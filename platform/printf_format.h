// platform/printf_format.h: lets the compiler check a printf-style function's arguments
// against its format, where the compiler knows how; elsewhere it checks nothing.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
// formatIndex, firstArgument: 1-based positions of the format and of its first argument.
#define PLATFORM_PRINTF_FORMAT(formatIndex, firstArgument) \
    __attribute__((format(printf, formatIndex, firstArgument)))
#else
#define PLATFORM_PRINTF_FORMAT(formatIndex, firstArgument)
#endif

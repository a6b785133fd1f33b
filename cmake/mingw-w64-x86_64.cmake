# Cross-building the show for 64-bit Windows with Debian's mingw-w64 (the posix thread
# model, g++-mingw-w64-x86-64-posix, whose std::thread and std::mutex need no extra
# library). scripts/windows configures build-win/ with it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELORIN_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   ${VELORIN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELORIN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER  ${VELORIN_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VELORIN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows programs run here under Wine (tests/windows/wine_run sets up its prefix).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/wine_run)

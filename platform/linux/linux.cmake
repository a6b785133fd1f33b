# The show for the Linux desktop: the program above platform/ over the Linux back ends,
# built into velorin_core, everything but the entry points, so that the show, the capture
# tool, the tests and the benchmarks (the rest of CMakeLists.txt) all run the same program
# code. One list per back end; platform/README.md says what each provides.

find_package(PkgConfig REQUIRED)
find_package(OpenGL REQUIRED COMPONENTS OpenGL)
find_package(Threads REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
find_package(JPEG REQUIRED)

set(VELORIN_PLATFORM_POSIX     platform/posix/clock_posix.cpp platform/posix/process_posix.cpp
                               platform/posix/files_posix.cpp platform/posix/fork_guard.cpp)
set(VELORIN_PLATFORM_LINUX     platform/linux/program_linux.cpp platform/linux/sound_output_linux.cpp)
set(VELORIN_PLATFORM_NULL      platform/null/sound_output_null.cpp)
set(VELORIN_PLATFORM_SDL       platform/display_stand_ins.cpp platform/sdl/display_sdl.cpp
                               platform/sdl/events_sdl.cpp platform/sdl/dialogs_sdl.cpp
                               platform/sdl/sound_output_sdl.cpp)
set(VELORIN_PLATFORM_PULSE     platform/pulse/sound_output_pulse.cpp)
set(VELORIN_PLATFORM_MPG123    platform/mpg123/mp3_reader.cpp)
set(VELORIN_PLATFORM_JPEG      platform/jpeg/picture_jpeg.cpp)
set(VELORIN_PLATFORM_FREETYPE  platform/freetype/system_font_ft.cpp)

add_library(velorin_core STATIC ${VELORIN_PROGRAM_SOURCES} ${VELORIN_PLATFORM_PORTABLE}
  ${VELORIN_PLATFORM_POSIX} ${VELORIN_PLATFORM_LINUX} ${VELORIN_PLATFORM_NULL} ${VELORIN_PLATFORM_SDL}
  ${VELORIN_PLATFORM_PULSE} ${VELORIN_PLATFORM_MPG123} ${VELORIN_PLATFORM_JPEG} ${VELORIN_PLATFORM_FREETYPE})
target_include_directories(velorin_core PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(velorin_core PUBLIC OpenGL::GL OpenGL::GLU Threads::Threads
  PRIVATE PkgConfig::SDL2 PkgConfig::PULSE PkgConfig::MPG123 PkgConfig::FONTCONFIG PkgConfig::FREETYPE JPEG::JPEG)

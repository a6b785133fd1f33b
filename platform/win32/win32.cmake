# The show for Windows: the program above platform/ over the Win32 back ends, built with
# mingw-w64 (cmake/mingw-w64-x86_64.cmake; scripts/windows does it all) into velorin.exe.
# It uses only DLLs that every Windows has; the C++ runtime is linked in.

set(VELORIN_PLATFORM_WIN32
  platform/win32/text_win32.cpp platform/win32/clock_win32.cpp platform/win32/process_win32.cpp
  platform/win32/program_win32.cpp platform/win32/files_win32.cpp
  platform/win32/display_win32.cpp platform/win32/dialogs_win32.cpp
  platform/win32/system_font_win32.cpp platform/win32/picture_win32.cpp
  platform/win32/sound_output_waveout.cpp platform/win32/mp3_reader_acm.cpp
  platform/null/sound_output_null.cpp)

add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)
add_link_options(-static -static-libgcc -static-libstdc++)

add_library(velorin_core STATIC ${VELORIN_PROGRAM_SOURCES} ${VELORIN_PLATFORM_PORTABLE} ${VELORIN_PLATFORM_WIN32})
target_include_directories(velorin_core PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(velorin_core PUBLIC opengl32 glu32 gdi32 user32 winmm msacm32 windowscodecs ole32 shell32)

# Its icon, manifest and version information (packaging/windows/velorin.rc.in).
enable_language(RC)
set(VELORIN_WINDOWS_PACKAGING ${CMAKE_SOURCE_DIR}/packaging/windows)
configure_file(${VELORIN_WINDOWS_PACKAGING}/velorin.exe.manifest.in ${CMAKE_BINARY_DIR}/generated/velorin.exe.manifest @ONLY)
configure_file(${VELORIN_WINDOWS_PACKAGING}/velorin.rc.in ${CMAKE_BINARY_DIR}/generated/velorin.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/generated/velorin.rc PROPERTIES OBJECT_DEPENDS
  "${VELORIN_WINDOWS_PACKAGING}/velorin.ico;${CMAKE_BINARY_DIR}/generated/velorin.exe.manifest")

# A GUI program: no console window opens beside it when it is started from Explorer.
add_executable(velorin WIN32 app/main.cpp ${CMAKE_BINARY_DIR}/generated/velorin.rc)
target_link_libraries(velorin PRIVATE velorin_core)

option(VELORIN_TESTS "Build the tests" ON)
if(VELORIN_TESTS)
  enable_testing()
  add_subdirectory(tests/windows)
endif()

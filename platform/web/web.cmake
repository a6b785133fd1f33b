# The show as a page: the program above platform/ over the web back ends, built by
# Emscripten (emcmake cmake ...; scripts/web does it all) into
#   index.html, velorin-page.js   the page and its script (platform/web/)
#   velorin.js, velorin.wasm      the program, a module made afresh for every showing
#   velorin.data                  data/ (pictures, music, config.ini), preloaded
#   velorin.js.gz, velorin.wasm.gz  the same, compressed, for servers that send them so
# Plain static files: any web server that serves .wasm as application/wasm serves it.
#
# Only Emscripten's own libraries are used (its GL emulation, its file system); no port
# is downloaded.

set(VELORIN_PLATFORM_WEB
  platform/web/clock_web.cpp platform/web/process_web.cpp platform/web/program_web.cpp
  platform/posix/files_posix.cpp
  platform/display_stand_ins.cpp platform/web/display_web.cpp platform/web/dialogs_web.cpp
  platform/web/sound_output_web.cpp platform/web/mp3_reader_web.cpp
  platform/null/sound_output_null.cpp
  platform/web/picture_web.cpp platform/web/system_font_web.cpp platform/web/glu_web.cpp)
set(VELORIN_WEB_LIBRARIES
  ${CMAKE_SOURCE_DIR}/platform/web/library_velorin_gl.js
  ${CMAKE_SOURCE_DIR}/platform/web/library_velorin.js)

add_executable(velorin app/main.cpp ${VELORIN_PROGRAM_SOURCES} ${VELORIN_PLATFORM_PORTABLE} ${VELORIN_PLATFORM_WEB})
target_include_directories(velorin PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
set_target_properties(velorin PROPERTIES SUFFIX ".js")

set(VELORIN_WEB_EXPORTS
  _main _velorin_web_press _velorin_web_fullscreen_refused _velorin_web_run_to _velorin_web_sound_level
  _velorin_web_sound_seconds _velorin_web_box_refused)
list(JOIN VELORIN_WEB_EXPORTS "," VELORIN_WEB_EXPORTS)
target_link_options(velorin PRIVATE
  -sLEGACY_GL_EMULATION=1 -sMIN_WEBGL_VERSION=1 -sMAX_WEBGL_VERSION=1
  -sENVIRONMENT=web -sMODULARIZE=1 -sEXPORT_NAME=createVelorin
  # The program's endings run its tear-down and static destructors, then tell the page.
  -sEXIT_RUNTIME=1
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=64MB
  -sEXPORTED_FUNCTIONS=${VELORIN_WEB_EXPORTS}
  -sEXPORTED_RUNTIME_METHODS=callMain
  "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/data@/"
  "SHELL:--js-library ${CMAKE_SOURCE_DIR}/platform/web/library_velorin_gl.js"
  "SHELL:--js-library ${CMAKE_SOURCE_DIR}/platform/web/library_velorin.js")
set_property(TARGET velorin APPEND PROPERTY LINK_DEPENDS ${VELORIN_WEB_LIBRARIES})
file(GLOB_RECURSE VELORIN_WEB_DATA CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/*)
set_property(TARGET velorin APPEND PROPERTY LINK_DEPENDS ${VELORIN_WEB_DATA})

# The page itself, beside the program: index.html as it is; velorin-page.js with the
# sizes of the program's files, and the program's compressed copies (page_files.cmake).
configure_file(${CMAKE_SOURCE_DIR}/platform/web/index.html ${CMAKE_BINARY_DIR}/index.html COPYONLY)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/velorin-page.js ${CMAKE_BINARY_DIR}/velorin.js.gz ${CMAKE_BINARY_DIR}/velorin.wasm.gz
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR}/platform/web/velorin-page.js -DDIR=${CMAKE_BINARY_DIR}
          -P ${CMAKE_SOURCE_DIR}/platform/web/page_files.cmake
  DEPENDS velorin ${CMAKE_SOURCE_DIR}/platform/web/velorin-page.js ${CMAKE_SOURCE_DIR}/platform/web/page_files.cmake
  COMMENT "The page's script, with the sizes of the program's files; their .gz copies")
add_custom_target(page ALL DEPENDS ${CMAKE_BINARY_DIR}/velorin-page.js)

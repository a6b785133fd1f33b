# Run by the build (cmake -P) once the program is linked, in the page's folder DIR:
#   - velorin-page.js from SOURCE, with the sizes of the files the page downloads written
#     into it, so that its progress counts them right when a server sends them compressed;
#   - velorin.js.gz and velorin.wasm.gz beside the two files that compress (velorin.data is
#     pictures and music, already compressed), for servers that send a .gz file to a
#     browser that accepts gzip (nginx's gzip_static, say). gzip -n keeps the file's name
#     and time out of it, so that the same build makes the same bytes.
foreach(name velorin.js velorin.wasm velorin.data)
  file(SIZE "${DIR}/${name}" size)
  list(APPEND sizes "\"${name}\": ${size}")
endforeach()
list(JOIN sizes ", " sizes)
file(READ "${SOURCE}" page)
string(REPLACE "/*sizes*/{}/*sizes*/" "{ ${sizes} }" page "${page}")
file(WRITE "${DIR}/velorin-page.js" "${page}")

foreach(name velorin.js velorin.wasm)
  execute_process(COMMAND gzip -9 -n -c "${DIR}/${name}" OUTPUT_FILE "${DIR}/${name}.gz"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${name}: ${status}")
  endif()
endforeach()

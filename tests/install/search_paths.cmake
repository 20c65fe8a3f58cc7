# The engine and its start-up libraries look for their libraries only in
# fixed folders: an empty or relative entry in their search path would make
# the loader look in whatever folder the engine is started in (the design
# program starts it in the user's output folder). Run with
#   cmake -DFILES="<binary>;<binary>..." -P search_paths.cmake
find_program(READELF readelf REQUIRED)
set(bad 0)
foreach(f IN LISTS FILES)
  execute_process(COMMAND ${READELF} -d ${f} OUTPUT_VARIABLE dyn RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(SEND_ERROR "readelf cannot read ${f}")
    continue()
  endif()
  string(REGEX MATCHALL "\\((RUNPATH|RPATH)\\)[^\n]*\\[[^]\n]*\\]" entries "${dyn}")
  foreach(e IN LISTS entries)
    string(REGEX REPLACE ".*\\[([^]]*)\\]" "\\1" path "${e}")
    # An empty entry (a leading, doubled or trailing colon) is the working folder.
    string(REPLACE ":" ";" parts "${path}")
    if(path MATCHES "^:|::|:$" OR path STREQUAL "")
      message(SEND_ERROR "${f}: empty entry in search path '${path}'")
      math(EXPR bad "${bad} + 1")
    endif()
    foreach(p IN LISTS parts)
      if(NOT p MATCHES "^(/|\\$ORIGIN(/|$)|\\$\\{ORIGIN\\})")
        message(SEND_ERROR "${f}: relative entry '${p}' in search path '${path}'")
        math(EXPR bad "${bad} + 1")
      endif()
    endforeach()
    message(STATUS "${f}: ${path}")
  endforeach()
endforeach()
if(bad GREATER 0)
  message(FATAL_ERROR "${bad} search path entries depend on the working folder")
endif()

# The engine's folders are layers that include one way: the subsystems draw on
# common (and on the check, except electrostatics), never on the driver that
# runs them. Lists every include that points the other way and fails if there
# is one. Run with cmake -DENGINE_DIR=<engine sources> -P engine_layers.cmake.
if(NOT IS_DIRECTORY "${ENGINE_DIR}")
  message(FATAL_ERROR "ENGINE_DIR '${ENGINE_DIR}' is not a folder")
endif()

set(violations 0)
# forbid(folder above...): no source of `folder` includes a header of `above`.
function(forbid folder)
  file(GLOB_RECURSE files "${ENGINE_DIR}/${folder}/*.cpp" "${ENGINE_DIR}/${folder}/*.hpp" "${ENGINE_DIR}/${folder}/*.h")
  if(NOT files)
    message(FATAL_ERROR "no sources under ${ENGINE_DIR}/${folder}")
  endif()
  set(count ${violations})
  foreach(f IN LISTS files)
    file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
      foreach(above IN LISTS ARGN)
        if(line MATCHES "[\"</]${above}/")
          file(RELATIVE_PATH rel "${ENGINE_DIR}" "${f}")
          message("${rel}: ${line}")
          math(EXPR count "${count} + 1")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(violations ${count} PARENT_SCOPE)
endfunction()

forbid(common check electrostatics results quantum transport driver)
forbid(check electrostatics results quantum transport driver)
forbid(electrostatics check driver)
forbid(results driver)
forbid(quantum driver)
forbid(transport driver)

if(violations GREATER 0)
  message(FATAL_ERROR "${violations} include(s) reach into a layer above")
endif()

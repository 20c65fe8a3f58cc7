# The engine's folders are layers that include one way: the subsystems draw on
# common (and on the check, except electrostatics), never on the driver that
# runs them. Between the subsystems only the directions listed in `sideways`
# below are allowed, each for the reason docs/developer.md ("Layers") gives.
# Lists every include that breaks a rule, and every allowed direction no
# include uses any more (strike it here and in the guide), and fails on
# either. Run with cmake -DENGINE_DIR=<engine sources> -P engine_layers.cmake.
cmake_minimum_required(VERSION 3.25)
if(NOT IS_DIRECTORY "${ENGINE_DIR}")
  message(FATAL_ERROR "ENGINE_DIR '${ENGINE_DIR}' is not a folder")
endif()

set(subsystems electrostatics transport quantum results)
# from>to: a source of `from` may include a header of `to`.
set(sideways
    electrostatics>quantum
    electrostatics>transport
    transport>electrostatics
    transport>quantum
    quantum>electrostatics
    quantum>transport
    results>electrostatics
    results>quantum
    results>transport)

set(violations 0)
# The folders' includes, as "folder>included-folder|file: line" entries.
set(edges "")
function(scan folder)
  file(GLOB_RECURSE files "${ENGINE_DIR}/${folder}/*.cpp" "${ENGINE_DIR}/${folder}/*.hpp" "${ENGINE_DIR}/${folder}/*.h")
  if(NOT files)
    message(FATAL_ERROR "no sources under ${ENGINE_DIR}/${folder}")
  endif()
  set(found "")
  foreach(f IN LISTS files)
    file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
      if(line MATCHES "[\"<](\\.\\./)*([a-z_]+)/")
        file(RELATIVE_PATH rel "${ENGINE_DIR}" "${f}")
        string(REPLACE ";" "," line "${line}")
        list(APPEND found "${folder}>${CMAKE_MATCH_2}|${rel}: ${line}")
      endif()
    endforeach()
  endforeach()
  set(edges ${edges} ${found} PARENT_SCOPE)
endfunction()

foreach(folder common check driver ${subsystems})
  scan(${folder})
endforeach()

# forbid(folder above...): no source of `folder` includes a header of `above`.
function(forbid folder)
  set(count ${violations})
  foreach(e IN LISTS edges)
    string(REGEX MATCH "^([a-z_]+)>([a-z_]+)\\|(.*)$" m "${e}")
    if(CMAKE_MATCH_1 STREQUAL folder AND CMAKE_MATCH_2 IN_LIST ARGN)
      message("${CMAKE_MATCH_3}")
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
  set(violations ${count} PARENT_SCOPE)
endfunction()

forbid(common check electrostatics results quantum transport driver)
forbid(check electrostatics results quantum transport driver)
forbid(electrostatics check driver)
forbid(results driver)
forbid(quantum driver)
forbid(transport driver)

# Sideways: any direction between two subsystems that is not listed fails.
set(used "")
foreach(e IN LISTS edges)
  string(REGEX MATCH "^([a-z_]+)>([a-z_]+)\\|(.*)$" m "${e}")
  set(from ${CMAKE_MATCH_1})
  set(to ${CMAKE_MATCH_2})
  if(from IN_LIST subsystems AND to IN_LIST subsystems AND NOT from STREQUAL to)
    if("${from}>${to}" IN_LIST sideways)
      list(APPEND used "${from}>${to}")
    else()
      message("${CMAKE_MATCH_3}  (${from} -> ${to} is not an allowed direction)")
      math(EXPR violations "${violations} + 1")
    endif()
  endif()
endforeach()
foreach(d IN LISTS sideways)
  if(NOT d IN_LIST used)
    message("${d}: allowed, but no include uses it any more; strike it here and in docs/developer.md")
    math(EXPR violations "${violations} + 1")
  endif()
endforeach()

if(violations GREATER 0)
  message(FATAL_ERROR "${violations} include(s) or direction(s) break the engine's layers")
endif()

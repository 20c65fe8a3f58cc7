# Installs the build into a fresh prefix, makes the prefix read-only and
# simulates a project from it (installed_run.cpp). Run by CTest with
#   -DBUILD_DIR=... -DDRIVER=... -DPROJECT=... -DWORK=...
# As root, permissions do not stop writes: the run then goes as user nobody,
# who may not be able to enter the build folder (a checkout in root's home).
# So everything the run needs goes into a fresh folder under the system's
# temporary folder that everyone can read; the run's output is copied back
# to WORK. Any failure ends the script at once.
if(EXISTS ${WORK})
  execute_process(COMMAND chmod -R u+w ${WORK})  # a run stopped half-way leaves it read-only
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

set(tmp /tmp)
if(DEFINED ENV{TMPDIR} AND IS_DIRECTORY "$ENV{TMPDIR}")
  set(tmp "$ENV{TMPDIR}")
endif()
execute_process(COMMAND mktemp -d ${tmp}/kestran_installed_run.XXXXXX
                OUTPUT_VARIABLE stage OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE made)
if(NOT made EQUAL 0 OR NOT IS_DIRECTORY "${stage}")
  message(FATAL_ERROR "no temporary folder could be made in ${tmp}")
endif()

# Leaves the staging folder (its output copied to WORK first) and stops.
macro(finish failure)
  execute_process(COMMAND chmod -R u+w ${stage})
  if(EXISTS ${stage}/out)
    file(COPY ${stage}/out DESTINATION ${WORK})
  endif()
  file(REMOVE_RECURSE ${stage})
  if(NOT "${failure}" STREQUAL "")
    message(FATAL_ERROR "${failure}")
  endif()
endmacro()

file(MAKE_DIRECTORY ${stage}/out ${stage}/project)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${stage}/prefix
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  finish("cmake --install failed: ${installed}")
endif()
file(COPY ${DRIVER} DESTINATION ${stage}/prefix/bin)
get_filename_component(driver_name ${DRIVER} NAME)
file(COPY ${PROJECT} DESTINATION ${stage}/project)
get_filename_component(project_name ${PROJECT} NAME)

execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
set(as_user)
# Readable by everyone whatever the umask; writable only where the run writes.
execute_process(COMMAND chmod -R a+rX ${stage} RESULT_VARIABLE opened)
if(NOT opened EQUAL 0)
  finish("the staging folder ${stage} could not be made readable")
endif()
if(uid STREQUAL "0")
  execute_process(COMMAND chown -R 65534:65534 ${stage}/out)
  set(as_user setpriv --reuid=65534 --regid=65534 --clear-groups)
endif()
execute_process(COMMAND chmod -R a-w ${stage}/prefix)

# The installed programs and libraries look for their libraries only in fixed folders.
file(GLOB installed_binaries ${stage}/prefix/bin/*)
list(REMOVE_ITEM installed_binaries ${stage}/prefix/bin/${driver_name})
execute_process(COMMAND ${CMAKE_COMMAND} "-DFILES=${installed_binaries}" -P ${CMAKE_CURRENT_LIST_DIR}/search_paths.cmake
                RESULT_VARIABLE paths_ok)
if(NOT paths_ok EQUAL 0)
  finish("an installed binary looks for libraries in a folder that depends on where it starts")
endif()

# Started in the read-only prefix: neither the catalogues nor the engine's
# STATUS.TXT may depend on the working folder.
execute_process(COMMAND ${as_user} ${stage}/prefix/bin/${driver_name} ${stage}/project/${project_name} ${stage}/out
                WORKING_DIRECTORY ${stage}/prefix
                RESULT_VARIABLE ran)
if(NOT ran EQUAL 0)
  finish("the simulation from the read-only install failed: ${ran}")
endif()
finish("")

# Installs the build into a fresh prefix, makes the prefix read-only and
# simulates a project from it (installed_run.cpp). Run by CTest with
#   -DBUILD_DIR=... -DDRIVER=... -DPROJECT=... -DWORK=...
# As root, permissions do not stop writes: the run then goes as user nobody.
if(EXISTS ${WORK})
  execute_process(COMMAND chmod -R u+w ${WORK})  # a run stopped half-way leaves it read-only
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/out ${WORK}/project)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK}/prefix
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${installed}")
endif()
file(COPY ${DRIVER} DESTINATION ${WORK}/prefix/bin)
get_filename_component(driver_name ${DRIVER} NAME)
file(COPY ${PROJECT} DESTINATION ${WORK}/project)
get_filename_component(project_name ${PROJECT} NAME)

execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
set(as_user)
if(uid STREQUAL "0")
  execute_process(COMMAND chown -R 65534:65534 ${WORK}/out)
  set(as_user setpriv --reuid=65534 --regid=65534 --clear-groups)
endif()
execute_process(COMMAND chmod -R a-w ${WORK}/prefix)

# The installed programs and libraries look for their libraries only in fixed folders.
file(GLOB installed_binaries ${WORK}/prefix/bin/*)
list(REMOVE_ITEM installed_binaries ${WORK}/prefix/bin/${driver_name})
execute_process(COMMAND ${CMAKE_COMMAND} "-DFILES=${installed_binaries}" -P ${CMAKE_CURRENT_LIST_DIR}/search_paths.cmake
                RESULT_VARIABLE paths_ok)
if(NOT paths_ok EQUAL 0)
  message(FATAL_ERROR "an installed binary looks for libraries in a folder that depends on where it starts")
endif()

# Started in the read-only prefix: neither the catalogues nor the engine's
# STATUS.TXT may depend on the working folder.
execute_process(COMMAND ${as_user} ${WORK}/prefix/bin/${driver_name} ${WORK}/project/${project_name} ${WORK}/out
                WORKING_DIRECTORY ${WORK}/prefix
                RESULT_VARIABLE ran)
execute_process(COMMAND chmod -R u+w ${WORK}/prefix)
if(NOT ran EQUAL 0)
  message(FATAL_ERROR "the simulation from the read-only install failed: ${ran}")
endif()
